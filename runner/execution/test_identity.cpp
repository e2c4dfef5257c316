/*
 * Ties the running test to its thread through a thread-local pointer, which the free functions
 * read to answer for the calling test. CurrentTest objects nest: each one saves the pointer it
 * replaces and restores it on destruction. The temporary directory is made on first request, and
 * finish decides whether it outlives the test.
 */
#include "runner/execution/test_identity.h"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

#include "runtime/files.h"
#include "runtime/stop.h"

namespace orrin {
namespace {

thread_local detail::CurrentTest* current = nullptr;

/// The test's name as part of a file name: "reports::json" gives
/// "reports__json"; long names are cut, the directory's suffix keeps it unique.
std::string directory_prefix(std::string_view name) {
    constexpr std::size_t longest = 64;
    std::string prefix = "orrin-";
    for (const char c : name.substr(0, longest)) {
        // The cast matters because isalnum is undefined for negative char values. Separators such
        // as '/' become '_', so a name cannot add path levels.
        const bool plain = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.';
        prefix += plain ? c : '_';
    }
    return prefix + "-";
}

void remove_directory(const std::string& path) {
    // With an error code a failed removal is not thrown, which matters as the destructor calls
    // this.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}  // namespace

std::string_view current_test_name() { return current == nullptr ? std::string_view{} : current->name(); }

const std::string& test_temporary_directory() {
    if (current == nullptr) raise_stop("test_temporary_directory() called on a thread that runs no test body");
    return current->directory();
}

namespace detail {

CurrentTest::CurrentTest(std::string_view name) : name_(name), enclosing_(current) { current = this; }

CurrentTest::~CurrentTest() {
    current = enclosing_;
    if (directory_) remove_directory(*directory_);
}

std::optional<std::string> CurrentTest::finish(bool failed) {
    // Emptying directory_ first leaves the destructor nothing to remove, which is how a failed
    // test's directory survives.
    std::optional<std::string> directory = std::exchange(directory_, std::nullopt);
    if (!directory || failed) return directory;
    remove_directory(*directory);
    return std::nullopt;
}

const std::string& CurrentTest::directory() {
    if (directory_) return *directory_;
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::temp_directory_path(error);
    if (error) raise_stop("cannot find the temporary directory: " + error.message());
    auto made = make_unique_directory(parent.string(), directory_prefix(name_));
    if (!made) raise_stop("cannot make the test's temporary directory: " + made.error().describe());
    // Stored only on success, so a call after a failed one tries again.
    directory_ = std::move(*made);
    return *directory_;
}

}  // namespace detail
}  // namespace orrin
