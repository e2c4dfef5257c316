#pragma once

// Set-up shared by several tests: an object built once, on first use by any
// test that asks for it, and kept for the rest of the run.
//
//   struct Catalogue {
//       Catalogue() : items(load_catalogue("testdata/catalogue.txt")) {}
//       std::vector<Item> items;
//   };
//
//   ORRIN_TEST(catalogue_has_flour) {
//       const Catalogue& catalogue = orrin::shared<Catalogue>();
//       orrin::assert_true(contains(catalogue.items, "flour"), "flour listed");
//       return {};
//   }
//
// Tests running at the same time that ask together wait for one
// construction. The object is destroyed when the program ends, after the
// run; a check failing in its destructor is written to standard error. When
// the construction fails (a failed check or an exception), it is not tried
// again: every test that asks fails with that failure's message and a line
// "context: set-up of shared TYPE". Tests share the object: it is theirs to
// keep it safe under parallel runs (share it const, or lock).

#include <exception>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>

#include "../checks/check_failure.h"
#include "../checks/checks_throws.h"
#include "../checks/failure_capture.h"
#include "../checks/type_name.h"
#include "../runtime/stop.h"

namespace orrin {

namespace detail {

/// Writes the message of a check that failed in a shared object's destructor.
void report_shared_teardown_failure(const std::string& type, const std::string& message);

template <class T>
class SharedSetUp {
public:
    T& get(const std::source_location& location) {
        {
            std::lock_guard lock(mutex_);
            if (!tried_) {
                tried_ = true;
                construct();
            }
        }
        if (failure_) stop_check(*failure_ + "\ncontext: set-up of shared " + type_name<T>(), location);
        return *object_;
    }

    ~SharedSetUp() {
        std::optional<std::string> failure;
        try {
            failure = check_failure_of([&] { object_.reset(); });
        } catch (...) {
            failure = "tear-down threw " + check_detail::describe_current_exception();
        }
        if (failure) report_shared_teardown_failure(type_name<T>(), *failure);
    }

private:
    void construct() {
        try {
            failure_ = check_failure_of([&] { object_.emplace(); });
        } catch (const Stop& stop) {
            failure_ = stop.message();
        } catch (...) {
            failure_ = "set-up threw " + check_detail::describe_current_exception();
        }
    }

    std::mutex mutex_;
    bool tried_ = false;
    std::optional<T> object_;
    std::optional<std::string> failure_;
};

}  // namespace detail

/// The one T of the run, default-constructed on first use (see above).
template <class T>
T& shared(std::source_location location = std::source_location::current()) {
    static detail::SharedSetUp<T> holder;
    return holder.get(location);
}

}  // namespace orrin
