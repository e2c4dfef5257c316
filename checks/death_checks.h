#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "check_failure.h"

// Death checks: a piece of code ends its process the expected way.
//
//   orrin::assert_dies([] { parse_or_exit("bad"); }, orrin::exits_with(3));
//   orrin::expect_dies([] { std::abort(); }, orrin::killed_by(SIGABRT));
//   orrin::assert_dies([] { check_invariant(false); },
//                      orrin::killed_by_any_signal().with_stderr_containing("invariant"));
//
// The callable never runs in the test's own process: the check starts the
// test executable again, and that fresh process runs the test's body (its
// fixture's set-up included) up to this check, runs the callable, and tells
// how it ended. A failure reads
//
//   assertion `dies` failed
//    expected: exits with status 3
//      actual: killed by signal 6 (SIGABRT, Aborted)
//    standard error:
//      bad header
//
// Death checks run on the test's own thread (not on a thread the test started).

namespace orrin {

/// How the callable of a death check must end its process: the status of an
/// exit, or a signal (a given one or any), and optionally a text its standard
/// error contains.
class DeathExpectation {
public:
    enum class Kind { ExitStatus, Signal, AnySignal };

    static DeathExpectation exit_status(int status) { return DeathExpectation(Kind::ExitStatus, status); }
    static DeathExpectation signal(int number) { return DeathExpectation(Kind::Signal, number); }
    static DeathExpectation any_signal() { return DeathExpectation(Kind::AnySignal, 0); }

    /// The same expectation, and the process's standard error contains `text`.
    DeathExpectation with_stderr_containing(std::string text) const {
        DeathExpectation copy = *this;
        copy.stderr_contains_ = std::move(text);
        return copy;
    }

    Kind kind() const { return kind_; }
    /// The exit status or the signal number.
    int number() const { return number_; }
    const std::optional<std::string>& stderr_contains() const { return stderr_contains_; }

private:
    DeathExpectation(Kind kind, int number) : kind_(kind), number_(number) {}
    Kind kind_;
    int number_;
    std::optional<std::string> stderr_contains_;
};

/// The callable ends its process by exit (or _Exit, quick_exit) with `status`.
inline DeathExpectation exits_with(int status) { return DeathExpectation::exit_status(status); }
/// The callable's process is killed by the signal numbered `signal` (SIGABRT, ...).
inline DeathExpectation killed_by(int signal) { return DeathExpectation::signal(signal); }
/// The callable's process is killed by a signal, whichever.
inline DeathExpectation killed_by_any_signal() { return DeathExpectation::any_signal(); }

namespace check_detail {

/// A callable seen through a pointer, without copying it.
struct DeathCallable {
    void (*call)(void* callable);
    void* callable;
};

template <class F>
void call_death_callable(void* callable) {
    static_cast<void>((*static_cast<F*>(callable))());
}

void dies(CheckMode mode, DeathCallable callable, const DeathExpectation& expected,
          const std::source_location& location);

/// dies() on any callable: a lambda, a function object, a function or a pointer to one.
template <class F>
void dies_calling(CheckMode mode, F& callable, const DeathExpectation& expected,
                  const std::source_location& location) {
    if constexpr (std::is_function_v<F>) {
        F* pointer = &callable;
        dies_calling(mode, pointer, expected, location);
    } else {
        const void* address = std::addressof(callable);
        dies(mode, {&call_death_callable<F>, const_cast<void*>(address)}, expected, location);
    }
}

}  // namespace check_detail

/// `callable()` ends its process as `expected` says; the check stops the test otherwise.
template <class F>
void assert_dies(F&& callable, const DeathExpectation& expected,
                 std::source_location location = std::source_location::current()) {
    check_detail::dies_calling(CheckMode::Stop, callable, expected, location);
}

/// The same check; a failure is reported and the test goes on.
template <class F>
void expect_dies(F&& callable, const DeathExpectation& expected,
                 std::source_location location = std::source_location::current()) {
    check_detail::dies_calling(CheckMode::Record, callable, expected, location);
}

namespace detail {

/// Names the test whose body runs on the calling thread while it lives, and
/// counts the death checks that body reaches: the runner holds one around
/// every run of a test's body (all the runs of its sections). The count names
/// a death check to the process that re-runs the body.
class DeathCheckScope {
public:
    explicit DeathCheckScope(std::string test_name);
    ~DeathCheckScope();
    DeathCheckScope(const DeathCheckScope&) = delete;
    DeathCheckScope& operator=(const DeathCheckScope&) = delete;

    const std::string& test_name() const { return test_name_; }
    /// One more death check reached: its number, from 1.
    std::size_t reach_next() { return ++reached_; }

private:
    std::string test_name_;
    std::size_t reached_ = 0;
    DeathCheckScope* enclosing_;
};

/// The scope on the calling thread, or null.
DeathCheckScope* current_death_check_scope();

}  // namespace detail

}  // namespace orrin
