#pragma once

// Tests on a fixture: a default-constructible type whose constructor sets up
// and whose destructor tears down.
//
//   struct TempDir {
//       TempDir() { path = make_temp_dir(); }
//       ~TempDir() { remove_all(path); }
//       std::string path;
//   };
//
//   ORRIN_FIXTURE_TEST(writes_a_file, TempDir) {
//       write_file(path + "/a", "x");
//       orrin::assert_true(exists(path + "/a"), "file written");
//       return {};
//   }
//
// Each test gets a fresh fixture on its own thread. The body is a member
// function of a type derived from the fixture, so it sees the fixture's public
// and protected members. A failed check or an exception in set-up fails the
// test (its report carries "context: set-up of fixture NAME"); tear-down runs
// after the body whether it passed or failed. Tear-down cannot stop: a failed
// assert_* in the destructor is reported and fails the test as an expect_*
// would; a destructor that throws (declared noexcept(false)) or stops anyway
// fails the test with that report, and the run goes on. Attributes follow the fixture: ORRIN_FIXTURE_TEST(name, Fixture,
// orrin::ignore()).

#include <new>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "declaration.h"
#include "registry.h"
#include "../checks/check_context.h"
#include "../checks/check_failure.h"
#include "../checks/checks_throws.h"
#include "../runtime/stop.h"
#include "records/test_result.h"

namespace orrin::detail {

/// Fails the test with what escaped a fixture's tear-down: a stop as it was
/// reported, anything else reported as the tear-down's failure at `location`.
inline void fail_tear_down(std::string_view fixture_name, const std::source_location& location) {
    try {
        throw;
    } catch (const Stop& stop) {
        if (!stop.reported()) report_stop(stop.message(), stop.location());
        record_check_failure(stop.message());
    } catch (...) {
        fail_check(CheckMode::Record,
                   "tear-down of fixture " + std::string(fixture_name) + " threw " +
                       check_detail::describe_current_exception(),
                   location);
    }
}

/// Holds a fixture test's object and tears it down, even while a failed body
/// unwinds, with assertions recording instead of stopping. The object is
/// destroyed by hand: std::optional's reset() is noexcept, and a destructor
/// declared noexcept(false) that throws must fail the test, not end the run.
template <class Test>
class FixtureHolder {
public:
    FixtureHolder(std::string_view fixture_name, const std::source_location& location)
        : fixture_name_(fixture_name), location_(location) {}
    FixtureHolder(const FixtureHolder&) = delete;
    FixtureHolder& operator=(const FixtureHolder&) = delete;
    ~FixtureHolder() {
        if (test_ == nullptr) return;
        AssertionsRecord recording;
        try {
            std::exchange(test_, nullptr)->~Test();
        } catch (...) {
            fail_tear_down(fixture_name_, location_);
        }
    }

    Test& emplace() {
        test_ = ::new (static_cast<void*>(storage_)) Test();
        return *test_;
    }

private:
    std::string_view fixture_name_;
    std::source_location location_;
    alignas(Test) unsigned char storage_[sizeof(Test)];
    Test* test_ = nullptr;
};

template <class Test>
Result<void> run_fixture_test(std::string_view fixture_name, const std::source_location& location) {
    FixtureHolder<Test> holder(fixture_name, location);
    Test* test = nullptr;
    try {
        auto _ = context("set-up of fixture ", fixture_name);
        test = &holder.emplace();
    } catch (const Stop&) {
        throw;
    } catch (...) {
        stop_check("set-up of fixture " + std::string(fixture_name) + " threw " +
                       check_detail::describe_current_exception(),
                   location);
    }
    return test->orrin_test_body();
}

}  // namespace orrin::detail

#define ORRIN_FIXTURE_TEST(name, fixture, ...)                                                             \
    struct ORRIN_DETAIL_CONCAT(orrin_fixture_test_, name) : fixture {                                      \
        ::orrin::Result<void> orrin_test_body();                                                           \
    };                                                                                                     \
    ::orrin::Result<void> name() {                                                                         \
        return ::orrin::detail::run_fixture_test<ORRIN_DETAIL_CONCAT(orrin_fixture_test_, name)>(          \
            #fixture, ::std::source_location::current());                                                  \
    }                                                                                                      \
    ORRIN_DETAIL_REGISTRATION(::orrin::detail::Registrar<&::orrin::test_result_wrapper<&name>>,           \
                              ORRIN_DETAIL_CONCAT(orrin_registrar_, name), ORRIN_FIXTURE_TEST, #name,      \
                              ::orrin::detail::qualified_name<&name>() __VA_OPT__(, ) __VA_ARGS__);        \
    ::orrin::Result<void> ORRIN_DETAIL_CONCAT(orrin_fixture_test_, name)::orrin_test_body()
