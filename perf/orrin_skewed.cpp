// 200 tests with skewed durations, as real suites have: most sleep a few
// milliseconds, eight sleep 100 ms and three 400 ms (3.3 s in all), placed
// among the names by a fixed pseudo-random draw. They sleep rather than burn CPU time, so that four
// shards on a machine of two processors each take as long as their tests say.
// Registered in a loop (see orrin_many.cpp): s000::sleeps to s199::sleeps.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <utility>

#include "runner/test.h"

namespace {

constexpr int skewed_tests = 200;

/// Test i's duration in milliseconds: a hash of i picks about 1 % of the tests
/// for 400 ms and 4 % for 100 ms; the rest take between 2 and 12 ms.
constexpr int milliseconds_of(int i) {
    std::uint32_t hash = static_cast<std::uint32_t>(i) * 2654435761u;
    hash ^= hash >> 15;
    const int rank = static_cast<int>(hash % 1000);
    if (rank < 10) return 400;
    if (rank < 50) return 100;
    return 2 + static_cast<int>(hash % 11);
}

template <int I>
orrin::Result<void> sleeps() {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds_of(I)));
    return {};
}

template <int... I>
void register_all(std::integer_sequence<int, I...>) {
    (
        [] {
            char name[32];
            std::snprintf(name, sizeof name, "s%03d::sleeps", I);
            orrin::detail::Registrar<&orrin::test_result_wrapper<&sleeps<I>>>(
                name, std::source_location::current(), ORRIN_DETAIL_SOURCE_ROOT, sizeof("ORRIN_TEST(") - 1, "sleeps");
        }(),
        ...);
}

const bool registered = [] {
    register_all(std::make_integer_sequence<int, skewed_tests>{});
    return true;
}();

}  // namespace

int main(int argc, char** argv) { return orrin::test_main(argc, argv); }
