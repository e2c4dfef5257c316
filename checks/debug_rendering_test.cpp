#include "checks/debug_rendering.h"

#include "runner/test.h"

#include <array>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <numeric>
#include <ostream>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

#include "runtime/error_value.h"
#include "checks/type_name.h"

namespace render_test_types {

enum class Color { Red, Green, Blue };
enum Legacy : unsigned char { First = 7 };
struct Point {
    int x;
    int y;
};
struct Named {
    int id;
};
std::string debug_rendering(const Named& named) { return "Named#" + std::to_string(named.id); }
struct Streamed {
    int value;
    friend std::ostream& operator<<(std::ostream& out, const Streamed& s) { return out << "<" << s.value << ">"; }
};
// Both a rendering of its own and an operator<<: its own rendering wins.
struct Both {
    friend std::ostream& operator<<(std::ostream& out, const Both&) { return out << "streamed"; }
};
std::string debug_rendering(const Both&) { return "own"; }
/// The count of a duration of this file's own: a specialisation for a std type
/// that no other file of the executable can see (one for a duration every file
/// uses would break the one-definition rule).
struct Beats {
    int count;
};
using BeatDuration = std::chrono::duration<Beats>;

}  // namespace render_test_types

// Declared after the runtime's header, yet used by the rows below.
template <>
struct orrin::DebugRendering<render_test_types::BeatDuration> {
    std::string operator()(const render_test_types::BeatDuration& value) const {
        return std::to_string(value.count().count) + " beats";
    }
};

namespace checks::rendering {

using namespace orrin;

using namespace render_test_types;

struct Row {
    const char* name;
    std::function<std::string()> render;
    std::string expected;
};

template <class T>
std::function<std::string()> of(T value) {
    return [value = std::move(value)] { return orrin::debug_rendering(value); };
}

ORRIN_TEST(every_kind_of_value) {
    std::vector<int> hundred(100);
    std::iota(hundred.begin(), hundred.end(), 0);
    std::string first_32;
    for (int i = 0; i < 32; ++i) first_32 += std::to_string(i) + ", ";
    const std::vector<Row> rows = {
        {"unsigned in decimal", of(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
        {"negative", of(-3), "-3"},
        {"unsigned char as a number", of(static_cast<unsigned char>(200)), "200"},
        {"bool", of(false), "false"},
        {"char debug-quoted", of('\n'), "\"\\n\""},
        {"wide character as its code", of(U'\x1F600'), "128512"},
        {"shortest double", of(0.1), "0.1"},
        {"sum shows its error", of(0.1 + 0.2), "0.30000000000000004"},
        {"large exponent", of(1e300), "1e+300"},
        {"negative zero", of(-0.0), "-0"},
        {"infinity", of(std::numeric_limits<double>::infinity()), "inf"},
        {"negative infinity", of(-std::numeric_limits<double>::infinity()), "-inf"},
        {"NaN", of(std::nan("")), "NaN"},
        {"negative NaN", of(-std::nan("")), "NaN"},
        {"shortest float", of(0.1f), "0.1"},
        {"long double", of(1.5L), "1.5"},
        {"string literal", [] { return orrin::debug_rendering("a\"b"); }, "\"a\\\"b\""},
        {"char array up to its NUL", [] { char text[8] = "ab"; return orrin::debug_rendering(text); }, "\"ab\""},
        {"string", of(std::string("x\ty")), "\"x\\ty\""},
        {"string view", of(std::string_view("v")), "\"v\""},
        {"null C string", of(static_cast<const char*>(nullptr)), "nullptr"},
        {"enum class", of(Color::Blue), "render_test_types::Color(2)"},
        {"unscoped enum", of(First), "render_test_types::Legacy(7)"},
        {"nullptr", of(nullptr), "nullptr"},
        {"null pointer", of(static_cast<int*>(nullptr)), "nullptr"},
        {"pointer", of(reinterpret_cast<int*>(0x1234)), "0x1234"},
        {"null smart pointer", of(std::shared_ptr<int>()), "nullptr"},
        {"smart pointer", of(std::shared_ptr<int>(std::shared_ptr<int>(), reinterpret_cast<int*>(0x10))), "0x10"},
        {"optional with a value", of(std::optional<std::size_t>(3)), "Some(3)"},
        {"empty optional", of(std::optional<int>()), "None"},
        {"nullopt", of(std::nullopt), "None"},
        {"expected value", of(std::expected<int, std::string>(5)), "Ok(5)"},
        {"expected error", of(std::expected<int, std::string>(std::unexpect, "bad")), "Err(\"bad\")"},
        {"expected void", of(std::expected<void, int>()), "Ok()"},
        {"unexpected", of(std::unexpected<int>(4)), "Err(4)"},
        {"error value", of(ErrorValue("no chunk", {"short read"})),
         "\"no chunk\\n\\nCaused by:\\n    short read\""},
        {"variant", of(std::variant<int, std::string>("a")), "\"a\""},
        {"monostate", of(std::monostate{}), "monostate"},
        {"pair", of(std::pair{1, std::string("a")}), "(1, \"a\")"},
        {"tuple", of(std::tuple{1, 2.5, 'z'}), "(1, 2.5, \"z\")"},
        {"vector of strings", of(std::vector<std::string>{"a", "b"}), "[\"a\", \"b\"]"},
        {"empty vector", of(std::vector<int>{}), "[]"},
        {"vector of bool", of(std::vector<bool>{true, false}), "[true, false]"},
        {"array", of(std::array<int, 2>{4, 5}), "[4, 5]"},
        {"C array", [] { int values[3] = {7, 8, 9}; return orrin::debug_rendering(values); }, "[7, 8, 9]"},
        {"span", [] { int values[2] = {1, 2}; return orrin::debug_rendering(std::span<int>(values)); }, "[1, 2]"},
        {"list", of(std::list<int>{1, 2}), "[1, 2]"},
        {"deque", of(std::deque<int>{3}), "[3]"},
        {"set", of(std::set<int>{3, 1}), "{1, 3}"},
        {"map", of(std::map<std::string, int>{{"k", 1}, {"j", 2}}), "{\"j\": 2, \"k\": 1}"},
        {"unordered map", of(std::unordered_map<int, int>{{1, 2}}), "{1: 2}"},
        {"nested", of(std::vector<std::optional<std::vector<int>>>{{{1}}, std::nullopt}), "[Some([1]), None]"},
        {"long range capped", of(hundred), "[" + first_32 + "... 68 more]"},
        {"path through operator<<, not as a range", of(std::filesystem::path("/tmp/x")), "\"/tmp/x\""},
        {"operator<<", of(Streamed{4}), "<4>"},
        {"own rendering by ADL", of(Named{4}), "Named#4"},
        {"own rendering over operator<<", of(Both{}), "own"},
        {"own rendering inside a range", of(std::vector<Named>{{1}, {2}}), "[Named#1, Named#2]"},
        {"specialisation for a std type", of(BeatDuration(Beats{5})), "5 beats"},
        {"anything else: name, size and bytes", of(Point{1, 2}),
         "<render_test_types::Point, 8 bytes: 01 00 00 00 02 00 00 00>"},
        {"range of values without a rendering", of(std::array<Point, 1>{}), "[<render_test_types::Point, 8 bytes: 00 00 00 00 00 00 00 00>]"},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(row.name);
        expect_eq(row.render(), row.expected);
    }
    return {};
}

ORRIN_TEST(large_values_show_their_first_bytes) {
    struct Large {
        unsigned char bytes[20] = {};
    };
    expect_eq(orrin::debug_rendering(Large{}).substr(orrin::debug_rendering(Large{}).find(',')),
              ", 20 bytes: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ..>");
    return {};
}

ORRIN_TEST(names_from_the_compiler) {
    expect_eq(type_name<int>(), "int");
    expect_eq(type_name<render_test_types::Color>(), "render_test_types::Color");
    expect_eq((type_name<std::map<int, int>>().substr(0, 13)), "std::map<int,");
    expect_eq(name_from_pretty_function("f() [with T = a::B<c; d>; U = int]", "T"), "a::B<c; d>");
    expect_eq(name_from_pretty_function("f() [with T = {anonymous}::X]", "T"), "X");
    expect_eq(name_from_pretty_function("no marker", "T"), "no marker");
    return {};
}

}  // namespace checks::rendering
