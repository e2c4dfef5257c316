/*
 * Finds the leaf sections of a test by rerunning its body, with no list made beforehand. A Section
 * registers itself with the thread's current SectionRuns, which lets in one unfinished child per
 * level and marks later siblings as pending. Finished paths persist across runs, while the stack
 * and levels start afresh in start_run.
 */
#include "runner/execution/sections.h"

#include <utility>

#include "checks/check_failure.h"

namespace orrin {
namespace {

thread_local detail::SectionRuns* current_runs = nullptr;

}  // namespace

Section::Section(std::string name, std::source_location location) {
    if (current_runs == nullptr) {
        stop_check("section \"" + name + "\" outside a test body's own thread: sections run on the test's thread",
                   location);
    }
    entered_ = current_runs->enter(name);
    exceptions_ = std::uncaught_exceptions();
    if (entered_) context_.emplace("section " + name);
}

Section::~Section() {
    if (!entered_) return;
    context_.reset();
    // Comparing counts, not testing for nonzero, keeps a section made during an earlier unwinding
    // from looking cut short.
    current_runs->leave(std::uncaught_exceptions() > exceptions_);
}

namespace detail {

SectionRuns::SectionRuns() : enclosing_(std::exchange(current_runs, this)) {}

SectionRuns::~SectionRuns() { current_runs = enclosing_; }

void SectionRuns::start_run() {
    stack_.clear();
    // Level 0 stands for the body itself, so levels_ is one longer than stack_.
    levels_.assign(1, Level{});
    finished_this_run_ = 0;
    cut_short_ = false;
}

bool SectionRuns::another_run() const {
    // A stop can hide later siblings before they are marked pending, hence cut_short_.
    return (levels_.front().pending_child || cut_short_) && finished_this_run_ > 0;
}

std::string SectionRuns::current_path() const {
    std::string path;
    // A byte no section name is expected to hold keeps "a" + "b/c" apart from "a/b" + "c".
    for (const std::string& name : stack_) path += name + '\x1f';
    return path;
}

bool SectionRuns::enter(const std::string& name) {
    Level& parent = levels_.back();
    const std::string path = current_path() + name;
    // Tested before entered_child, so a finished sibling is not marked pending again.
    if (finished_.contains(path)) return false;
    if (parent.entered_child) {
        parent.pending_child = true;
        return false;
    }
    parent.entered_child = true;
    stack_.push_back(name);
    levels_.push_back(Level{});
    return true;
}

void SectionRuns::leave(bool unwinding) {
    if (unwinding) cut_short_ = true;
    const bool children_pending = levels_.back().pending_child;
    levels_.pop_back();
    // Built before the pop: "a", "x" gives "a\x1fx\x1f", and dropping the last byte gives the key
    // enter looks up.
    const std::string path = current_path();
    stack_.pop_back();
    if (children_pending) {
        levels_.back().pending_child = true;
        return;
    }
    // A leaf, or a section whose every child has run: never entered again.
    finished_.insert(path.substr(0, path.size() - 1));
    ++finished_this_run_;
}

}  // namespace detail
}  // namespace orrin
