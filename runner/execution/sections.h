#pragma once

// Sections: parts of one test that share the code written before them.
//
//   ORRIN_TEST(stack_operations) {
//       Stack stack;
//       stack.push(1);
//       ORRIN_SECTION("push adds on top") {
//           stack.push(2);
//           orrin::assert_eq(stack.top(), 2);
//       }
//       ORRIN_SECTION("pop empties it") {
//           stack.pop();
//           orrin::assert_true(stack.empty(), "empty after one pop");
//       }
//       return {};
//   }
//
// The body runs once for each leaf section (a section holding no section it
// enters), from the top each time, entering only the sections on that leaf's
// path. Sections nest and may be made in loops with names built at run time;
// names must differ among siblings. The test stays one test: a leaf that
// fails does not keep the others from running, and the test fails with the
// first failure. A failing check's report ends with one line per section it
// is in, "context: section NAME", outermost first. Expectations and contexts
// are per run of the body. Sections run on the test's own thread only.

#include <cstddef>
#include <exception>
#include <optional>
#include <set>
#include <source_location>
#include <string>
#include <vector>

#include "../../checks/check_context.h"

namespace orrin {

/// One section of a running test; true (entered) when this run of the body
/// takes its path. Made by section() or ORRIN_SECTION.
class [[nodiscard]] Section {
public:
    explicit Section(std::string name, std::source_location location = std::source_location::current());
    ~Section();
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

    explicit operator bool() const { return entered_; }

private:
    bool entered_ = false;
    int exceptions_ = 0;
    std::optional<CheckContext> context_;
};

/// `if (auto _ = orrin::section("name")) { ... }`: the code runs in the runs
/// of the body that take this section's path.
inline Section section(std::string name, std::source_location location = std::source_location::current()) {
    return Section(std::move(name), location);
}

namespace detail {

/// The sections of one test across the runs of its body. The runner holds one
/// around a test function's runs; while it lives it is the calling thread's.
class SectionRuns {
public:
    SectionRuns();
    ~SectionRuns();
    SectionRuns(const SectionRuns&) = delete;
    SectionRuns& operator=(const SectionRuns&) = delete;

    /// Prepares the next run of the body.
    void start_run();
    /// True when the run that just ended left a section not yet run, or
    /// stopped inside a section, before the sections after it. A run that
    /// finished no section ends the runs.
    bool another_run() const;

    bool enter(const std::string& name);
    /// `unwinding`: the section is left by an exception.
    void leave(bool unwinding);

private:
    struct Level {
        bool entered_child = false;  // a child was entered in this run
        bool pending_child = false;  // a child is still to be run
    };
    std::string current_path() const;

    std::set<std::string> finished_;
    std::vector<std::string> stack_;
    std::vector<Level> levels_;
    std::size_t finished_this_run_ = 0;
    bool cut_short_ = false;
    SectionRuns* enclosing_;
};

}  // namespace detail
}  // namespace orrin

#define ORRIN_DETAIL_SECTION_CONCAT_(a, b) a##b
#define ORRIN_DETAIL_SECTION_CONCAT(a, b) ORRIN_DETAIL_SECTION_CONCAT_(a, b)
#define ORRIN_DETAIL_SECTION(variable, ...) if (const ::orrin::Section variable{__VA_ARGS__}; variable)

/// ORRIN_SECTION("name") { ... }: a section (see above); the name is any
/// expression that makes a std::string. Nested sections may share a line.
#define ORRIN_SECTION(...) ORRIN_DETAIL_SECTION(ORRIN_DETAIL_SECTION_CONCAT(orrin_section_, __COUNTER__), __VA_ARGS__)
