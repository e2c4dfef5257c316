#pragma once

#include <optional>
#include <string>
#include <string_view>

// What a test body can ask about the test it belongs to.
//
//   ORRIN_TEST(writes_the_log) {
//       const std::string path = orrin::test_temporary_directory() + "/run.log";
//       write_log(path);
//       orrin::assert_eq(read(path), "ok\n", orrin::current_test_name());
//       return {};
//   }
//
// Both answer on the thread that runs the test's body (sections, fixtures and
// table rows included), not on threads the body starts: pass what they need.

namespace orrin {

/// The registered name of the test whose body runs on the calling thread
/// ("reports::json::writes_one_object"); empty on any other thread.
std::string_view current_test_name();

/// A directory of the calling test's (or benchmark's) own, made on the first
/// call (under the system's temporary directory, TMPDIR when set) and the same
/// for the rest of that run of the test; a retried or repeated test gets a new
/// one each time. It is removed with its contents when the test passes or
/// skips, and kept when the test fails: the test's output then ends with
/// "temporary directory kept: PATH". Stops on a thread that runs no test body,
/// or when the directory cannot be made.
const std::string& test_temporary_directory();

namespace detail {

/// Marks the calling thread as running the body of the test `name` while it
/// lives; `name` must outlive it.
class CurrentTest {
public:
    explicit CurrentTest(std::string_view name);
    /// Removes a directory that finish did not keep.
    ~CurrentTest();
    CurrentTest(const CurrentTest&) = delete;
    CurrentTest& operator=(const CurrentTest&) = delete;

    /// The test ended: its directory, if it made one, is removed unless the
    /// test `failed`; then the kept directory's path is returned.
    std::optional<std::string> finish(bool failed);

    std::string_view name() const { return name_; }
    const std::string& directory();

private:
    std::string_view name_;
    std::optional<std::string> directory_;
    CurrentTest* enclosing_;
};

}  // namespace detail
}  // namespace orrin
