// Canaries: tests that must fail, declared should_fail. A runner that stopped
// seeing one kind of failure would count its canary as failed and turn the run
// red, where the self-tests alone would have passed by testing nothing.
#include "runner/test.h"

#include <stdexcept>
#include <vector>

namespace canaries {

ORRIN_TEST(failed_assert_eq_is_seen, orrin::should_fail("assertion `left == right` failed")) {
    orrin::assert_eq(1 + 1, 3);
    return {};
}

ORRIN_TEST(failed_expect_true_is_seen, orrin::should_fail("expected true, was false")) {
    orrin::expect_true(std::vector<int>{}.size() == 1);
    return {};
}

ORRIN_TEST(escaped_exception_is_seen, orrin::should_fail("canary thrown")) {
    throw std::runtime_error("canary thrown");
}

ORRIN_TEST(returned_error_is_seen, orrin::should_fail()) {
    return std::unexpected(orrin::ErrorValue("canary error"));
}

ORRIN_TEST(failed_check_on_a_started_thread_is_seen, orrin::should_fail("canary on a thread")) {
    auto worker = orrin::value_or_stop(
        orrin::start_thread({.name = "canary"}, [] { orrin::expect_eq(2, 3, "canary on a thread"); }));
    worker.join();
    return {};
}

ORRIN_TEST(failed_value_or_stop_is_seen, orrin::should_fail("holding an error: \"refused\"")) {
    const std::expected<int, std::string> refused = std::unexpected(std::string("refused"));
    orrin::value_or_stop(refused);
    return {};
}

}  // namespace canaries
