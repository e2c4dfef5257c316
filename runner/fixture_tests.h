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
// would. Attributes follow the fixture: ORRIN_FIXTURE_TEST(name, Fixture,
// orrin::ignore()).

#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "declaration.h"
#include "registry.h"
#include "../checks/check_context.h"
#include "../checks/check_failure.h"
#include "../checks/checks_throws.h"
#include "../runtime/stop.h"
#include "records/test_result.h"

namespace orrin::detail {

/// Holds a fixture test's object and tears it down, even while a failed body
/// unwinds, with assertions recording instead of stopping.
template <class Test>
struct FixtureHolder {
    std::optional<Test> test;
    ~FixtureHolder() {
        AssertionsRecord recording;
        test.reset();
    }
};

template <class Test>
Result<void> run_fixture_test(std::string_view fixture_name, const std::source_location& location) {
    FixtureHolder<Test> holder;
    try {
        auto _ = context("set-up of fixture ", fixture_name);
        holder.test.emplace();
    } catch (const Stop&) {
        throw;
    } catch (...) {
        stop_check("set-up of fixture " + std::string(fixture_name) + " threw " +
                       check_detail::describe_current_exception(),
                   location);
    }
    return holder.test->orrin_test_body();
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
