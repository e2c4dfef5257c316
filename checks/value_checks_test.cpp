// value_or_stop on expecteds of any error type and on optionals, error_or_stop,
// and stop_of: the checks for code that returns its refusals or stops.
#include "runner/test.h"

#include <expected>
#include <optional>
#include <string>

#include "runtime/stop.h"

namespace checks::values {

using Refusal = std::expected<int, std::string>;

ORRIN_TEST(value_or_stop_returns_the_value_of_any_expected_and_optional) {
    orrin::assert_eq(orrin::value_or_stop(Refusal(7)), 7);
    orrin::assert_eq(orrin::value_or_stop(std::optional<std::string>("held")), "held");
    orrin::value_or_stop(std::expected<void, int>());
    return {};
}

ORRIN_TEST(value_or_stop_shows_the_error_it_found) {
    orrin::assert_eq(orrin::check_failure_of([] { orrin::value_or_stop(Refusal(std::unexpected("no digits"))); }),
                     std::optional<std::string>("called value_or_stop on a result holding an error: \"no digits\""));
    orrin::assert_eq(orrin::check_failure_of([] { orrin::value_or_stop(std::expected<void, int>(std::unexpected(5))); }),
                     std::optional<std::string>("called value_or_stop on a result holding an error: 5"));
    orrin::assert_eq(orrin::check_failure_of([] { orrin::value_or_stop(std::optional<int>()); }),
                     std::optional<std::string>("called value_or_stop on an empty optional"));
    return {};
}

ORRIN_TEST(error_or_stop_returns_the_error_or_shows_the_value) {
    orrin::assert_eq(orrin::error_or_stop(Refusal(std::unexpected("no digits"))), "no digits");
    orrin::assert_eq(orrin::check_failure_of([] { orrin::error_or_stop(Refusal(12)); }),
                     std::optional<std::string>("called error_or_stop on a result holding a value: 12"));
    orrin::assert_eq(orrin::check_failure_of([] { orrin::error_or_stop(std::expected<void, int>()); }),
                     std::optional<std::string>("called error_or_stop on a result holding a value"));
    return {};
}

ORRIN_TEST(stop_of_gives_the_message_of_a_check_or_of_a_stop_the_code_raises) {
    orrin::assert_eq(orrin::stop_of([] {}), std::nullopt);
    orrin::assert_eq(orrin::stop_of([] { orrin::assert_eq(1, 2); }),
                     std::optional<std::string>("assertion `left == right` failed\n  left: 1\n right: 2"));
    orrin::assert_eq(orrin::stop_of([] { orrin::raise_stop("the code's own stop"); }),
                     std::optional<std::string>("the code's own stop"));
    return {};
}

ORRIN_TEST(stop_of_lets_a_skip_go_on, orrin::should_fail("not a skip")) {
    try {
        (void)orrin::stop_of([] { orrin::skip("skipped"); });
    } catch (const orrin::TestSkipped&) {
        throw std::runtime_error("not a skip: the skip went on");
    }
    return {};
}

}  // namespace checks::values
