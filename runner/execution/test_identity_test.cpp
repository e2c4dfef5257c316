/*
 * Checks how a running test learns its name and gets a temporary directory, and what becomes of
 * that directory at the end. The first tests ask the free functions about the test that the runner
 * itself is running. The later ones build a detail::CurrentTest by hand, which stands in for the
 * runner's own until its scope closes, and take it through directory(), finish() and destruction.
 * finish() is told whether the test failed and returns the path of a directory that is kept, or
 * nothing.
 */
#include "runner/execution/test_identity.h"

#include "runner/test.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "checks/check_test_support.h"

namespace execution::test_identity {

using namespace orrin;

namespace fs = std::filesystem;

ORRIN_TEST(names_the_running_test) {
    expect_eq(current_test_name(), std::string_view("execution::test_identity::names_the_running_test"));
    return {};
}

// Label and value are equal in each pair, so the body can rebuild its expected name from row.
const auto labels = orrin::rows<std::string_view>({{"first", "first"}, {"second", "second"}});

ORRIN_TABLE_TEST(a_row_is_named_by_its_label, labels) {
    expect_eq(current_test_name(), "execution::test_identity::a_row_is_named_by_its_label::" + std::string(row));
    return {};
}

ORRIN_TEST(a_thread_the_test_starts_runs_no_test_body) {
    // Starts non-empty, so that the empty name checked below must have come from the call.
    std::string_view name = "unset";
    std::optional<std::string> stop;
    std::thread([&] {
        name = current_test_name();
        stop = testing::run_captured([] { static_cast<void>(test_temporary_directory()); }).stop;
    }).join();
    expect_eq(name, std::string_view());
    expect_eq(stop, std::optional<std::string>("test_temporary_directory() called on a thread that runs no test body"));
    return {};
}

ORRIN_TEST(the_test_directory_is_made_once_and_empty) {
    const std::string& directory = test_temporary_directory();
    expect_true(fs::is_directory(directory), directory);
    expect_true(fs::is_empty(directory), directory);
    expect_eq(test_temporary_directory(), directory);
    // Each colon of the name appears as an underscore in the path; what follows this beginning is
    // left open.
    expect_contains(directory, "/orrin-execution__test_identity__the_test_directory");
    return {};
}

ORRIN_TEST(an_inner_test_hides_the_outer_one_while_it_lives) {
    {
        detail::CurrentTest inner("inner::test");
        expect_eq(current_test_name(), std::string_view("inner::test"));
        expect_contains(test_temporary_directory(), "/orrin-inner__test-");
    }
    expect_eq(current_test_name(), std::string_view("execution::test_identity::an_inner_test_hides_the_outer_one_while_it_lives"));
    return {};
}

ORRIN_TEST(each_run_of_a_test_gets_its_own_directory) {
    // Both objects are alive at once under one name, so the name alone cannot make the path
    // unique.
    detail::CurrentTest first("same::name");
    const std::string first_directory = first.directory();
    detail::CurrentTest second("same::name");
    expect_ne(first_directory, second.directory());
    return {};
}

ORRIN_TEST(a_passing_test_removes_its_directory_with_its_files) {
    std::string directory;
    {
        detail::CurrentTest test("passes");
        directory = test.directory();
        fs::create_directory(directory + "/sub");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // finish() runs.
        std::ofstream(directory + "/sub/file") << "x";
        expect_eq(test.finish(false), std::optional<std::string>());
    }
    expect_false(fs::exists(directory), directory);
    return {};
}

ORRIN_TEST(a_failing_test_keeps_its_directory_and_names_it) {
    std::string directory;
    {
        detail::CurrentTest test("fails");
        directory = test.directory();
        expect_eq(test.finish(true), std::optional<std::string>(directory));
    }
    expect_true(fs::is_directory(directory), directory);
    // The kept directory outlives its CurrentTest, so this test has to remove it itself.
    fs::remove_all(directory);
    return {};
}

ORRIN_TEST(a_test_that_made_no_directory_keeps_none) {
    detail::CurrentTest test("no directory");
    expect_eq(test.finish(true), std::optional<std::string>());
    return {};
}

ORRIN_TEST(an_unfinished_test_leaves_no_directory) {
    std::string directory;
    {
        detail::CurrentTest test("death check child");
        // finish() is not called here: destruction alone has to remove the directory.
        directory = test.directory();
    }
    expect_false(fs::exists(directory), directory);
    return {};
}

}  // namespace execution::test_identity
