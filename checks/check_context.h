#pragma once

#include <string>
#include <utility>

#include "debug_rendering.h"

namespace orrin {

/// Text that the reports of checks failing on this thread carry while it lives
/// (see context()). Not copyable or movable: it stays where it was made.
class [[nodiscard]] CheckContext {
public:
    explicit CheckContext(std::string text);
    ~CheckContext();
    CheckContext(const CheckContext&) = delete;
    CheckContext& operator=(const CheckContext&) = delete;

    const std::string& text() const { return text_; }

private:
    std::string text_;
};

namespace context_detail {
template <class Part>
void append_part(std::string& text, const Part& part) {
    if constexpr (render_detail::text<Part> || render_detail::char_array<Part> || std::same_as<Part, char>) {
        text += part;
    } else if constexpr (std::is_pointer_v<Part> && std::is_convertible_v<Part, const char*>) {
        text += part == nullptr ? "nullptr" : part;
    } else {
        text += debug_rendering(part);
    }
}
}  // namespace context_detail

/// A scoped context for the reports of failing checks:
///
///   for (std::size_t i = 0; i < rows.size(); ++i) {
///       auto _ = orrin::context("row ", i);
///       orrin::assert_eq(parse(rows[i].input), rows[i].expected);
///   }
///
/// Texts are joined as they are; other values in their debug rendering. Every
/// check that fails on this thread while the context lives ends its message
/// with a line "context: TEXT", one per live context, outermost first.
template <class... Parts>
CheckContext context(const Parts&... parts) {
    std::string text;
    (context_detail::append_part(text, parts), ...);
    return CheckContext(std::move(text));
}

/// `message` followed by the live contexts of the calling thread, one
/// "\ncontext: TEXT" each, outermost first.
std::string with_check_context(std::string message);

}  // namespace orrin
