#pragma once

#include <source_location>
#include <utility>

#include "check_failure.h"
#include "../runtime/stop.h"

// assert_throws without a type: the callable throws anything at all. A failed
// check inside the callable is not an exception: it goes on stopping the test.
//
//   assertion `throws an exception` failed
//    thrown: nothing

namespace orrin {

namespace check_detail {

template <class F>
void throws_anything(CheckMode mode, F&& callable, const std::source_location& location) {
    try {
        static_cast<void>(std::forward<F>(callable)());
    } catch (const Stop&) {
        throw;
    } catch (...) {
        return;
    }
    fail_check(mode, "assertion `throws an exception` failed\n thrown: nothing", location);
}

}  // namespace check_detail

/// `callable()` throws, whatever the type of what it throws.
template <class F>
void assert_throws(F&& callable, std::source_location location = std::source_location::current()) {
    check_detail::throws_anything(CheckMode::Stop, std::forward<F>(callable), location);
}
template <class F>
void expect_throws(F&& callable, std::source_location location = std::source_location::current()) {
    check_detail::throws_anything(CheckMode::Record, std::forward<F>(callable), location);
}

}  // namespace orrin
