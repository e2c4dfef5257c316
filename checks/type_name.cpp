#include "checks/type_name.h"

namespace orrin {

std::string name_from_pretty_function(std::string_view pretty, std::string_view parameter) {
    // GCC renders template arguments as "[with T = ns::Name; std::string_view = ...]".
    const std::string marker = std::string(parameter) + " = ";
    auto start = pretty.find("[with " + marker);
    if (start == std::string_view::npos) return std::string(pretty);
    start += 6 + marker.size();
    // The name ends at the first ';' or ']' outside brackets and parentheses.
    std::size_t end = start;
    int depth = 0;
    for (; end < pretty.size(); ++end) {
        const char c = pretty[end];
        if (c == '<' || c == '(' || c == '[') ++depth;
        if (c == '>' || c == ')' || (c == ']' && depth > 0)) --depth;
        else if ((c == ';' || c == ']') && depth == 0) break;
    }
    std::string name(pretty.substr(start, end - start));
    constexpr std::string_view anonymous = "{anonymous}::";
    for (auto at = name.find(anonymous); at != std::string::npos; at = name.find(anonymous)) {
        name.erase(at, anonymous.size());
    }
    return name;
}

}  // namespace orrin
