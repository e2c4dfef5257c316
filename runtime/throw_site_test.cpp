/*
 * Exercises the choice of a throw site on hand-written stack entries, so no exception is thrown
 * and no debug information is needed. One table feeds whole stacks to innermost_site; the other
 * gives each text to both the file and the function classifier, which also shows that neither
 * accepts what is meant for the other.
 */
#include "runtime/throw_site.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orrin {
namespace {

// Leaving out the file and line describes an entry without debug information. Entries given the
// same frame number also get the same second field, as calls inlined into one frame would.
StackEntry entry(std::size_t frame, std::string function, std::string file = {}, int line = 0) {
    return StackEntry{frame, 0x1000 + frame, std::move(function), std::move(file), line};
}

TEST(ThrowSiteTest, TheSiteIsTheInnermostEntryOfTheProgramsOwnCode) {
    const std::string stl_vector = "/usr/include/c++/12/bits/stl_vector.h";
    const std::string user = "/src/app/parse.cpp";
    struct Row {
        const char* name;
        std::vector<StackEntry> entries;
        std::vector<bool> library_frames;
        std::optional<SourceLine> site;
    };
    const std::vector<Row> rows = {
        {"a throw of the program's own", {entry(0, "app::parse()", user, 12)}, {false}, SourceLine{user, 12}},
        {"a library function throwing, its inline callers folded into the caller's frame",
         {entry(0, "std::__throw_out_of_range_fmt(char const*, ...)"), entry(1, "_M_range_check", stl_vector, 1073),
          entry(1, "at", stl_vector, 1095), entry(1, "app::parse()", user, 30)},
         {true, false},
         SourceLine{user, 30}},
        {"the library's inline functions in frames of their own",
         {entry(0, "std::__throw_out_of_range_fmt(char const*, ...)"),
          entry(1, "std::vector<int, std::allocator<int> >::_M_range_check(unsigned long) const", stl_vector, 1073),
          entry(2, "std::vector<int, std::allocator<int> >::at(unsigned long)", stl_vector, 1095),
          entry(3, "app::parse()", user, 31), entry(4, "main", user, 40)},
         {true, false, false, false, false},
         SourceLine{user, 31}},
        {"a runtime library's frame without a symbol", {entry(0, ""), entry(1, "app::parse()", user, 7)},
         {true, false}, SourceLine{user, 7}},
        {"a frame of the program without debug information", {entry(0, "app::parse()"), entry(1, "main", user, 40)},
         {false, false}, std::nullopt},
        {"an unknown address", {entry(0, ""), entry(1, "main", user, 40)}, {false, false}, std::nullopt},
        {"a standard function template without debug information, named with its return type",
         {entry(0, "void std::__throw_with_nested_impl<int>(int&&, std::false_type)"), entry(1, "f()", user, 3)},
         {false, false},
         SourceLine{user, 3}},
        {"only the library's frames", {entry(0, "std::__throw_bad_alloc()"), entry(1, "_M_create", stl_vector, 9)},
         {true, false}, std::nullopt},
        {"a file without a line", {entry(0, "f()", user, 0)}, {false}, std::nullopt},
        {"nothing recorded", {}, {}, std::nullopt},
    };
    for (const Row& row : rows) {
        // Comparing the optionals covers both outcomes: two sites are equal only if file and line
        // both match, and an empty result equals only an empty expectation.
        EXPECT_EQ(innermost_site(row.entries, row.library_frames), row.site) << row.name;
    }
}

TEST(ThrowSiteTest, TellsTheStandardLibrarysFilesAndFunctions) {
    struct Row {
        const char* text;
        bool file;
        bool function;
    };
    // Some rows are near misses: "/src/app/include/c/parse.h" lacks the "c++" directory, and
    // "stdx::parse()" begins with "std" but not with "std::". The "void std::__invoke_impl" row
    // passes only because the return type is removed before the prefixes are compared.
    const std::vector<Row> rows = {
        {"/usr/include/c++/12/bits/stl_vector.h", true, false},
        {"/opt/gcc-13/include/c++/13/optional", true, false},
        {"/usr/lib/gcc/x86_64-linux-gnu/12/include/stddef.h", true, false},
        {"../../../../src/libstdc++-v3/src/c++11/functexcept.cc", true, false},
        {"/usr/include/stdio.h", false, false},
        {"/src/app/include/c/parse.h", false, false},
        {"std::__throw_out_of_range_fmt(char const*, ...)", false, true},
        {"__gnu_cxx::__verbose_terminate_handler()", false, true},
        {"__cxa_throw", false, true},
        {"_Unwind_RaiseException", false, true},
        {"__interceptor___cxa_throw", false, true},
        {"void std::__invoke_impl<void, F&>(std::__invoke_other, F&)", false, true},
        {"app::parse()", false, false},
        {"stdx::parse()", false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(is_standard_library_file(row.text), row.file) << row.text;
        EXPECT_EQ(is_standard_library_function(row.text), row.function) << row.text;
    }
}

}  // namespace
}  // namespace orrin
