// Throwing and catching exceptions, built twice from this file: bench_throw on
// the C++ runtime alone, and bench_throw_recorded on the runner's runtime,
// whose stand-ins for the C++ runtime's record where each exception was thrown
// (runtime/throw_records.h). The two figures side by side are the recording's
// cost; each iteration throws and catches a million exceptions, inside a test
// body (under the runtime's escape boundary) or escaping it:
//
//   cmake --preset release && cmake --build build/release --target bench_throw bench_throw_recorded
//   for b in bench_throw bench_throw_recorded; do build/release/bench/$b --benchmark_repetitions=5; done
#include <benchmark/benchmark.h>

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <vector>

#ifdef BENCH_THROW_RECORDED
#include "runtime/stack_trace.h"
#include "runtime/throw_records.h"
#endif

namespace {

// Fewer for counting instructions under callgrind, where a million take long:
// -DBENCH_THROWS_PER_ITERATION=20000.
#ifdef BENCH_THROWS_PER_ITERATION
constexpr int throws_per_iteration = BENCH_THROWS_PER_ITERATION;
#else
constexpr int throws_per_iteration = 1'000'000;
#endif

__attribute__((noinline)) void throw_runtime_error(int i) {
    if (i >= 0) throw std::runtime_error("thrown");
}

__attribute__((noinline)) int element_past_the_end(const std::vector<int>& values, int i) {
    return values.at(values.size() + static_cast<std::size_t>(i));
}

/// Calls `body` as the runner calls a test body: what it catches is caught
/// inside the test; what escapes it has escaped the test.
template <class F>
void in_test_body(F&& body) {
#ifdef BENCH_THROW_RECORDED
    orrin::with_trace_boundary(body);
#else
    body();
#endif
}

/// Whether the program records throws as this build means to.
bool records_throws() {
    try {
        throw_runtime_error(0);
    } catch (...) {
#ifdef BENCH_THROW_RECORDED
        return orrin::recorded_throw(std::current_exception()).has_value();
#endif
    }
#ifdef BENCH_THROW_RECORDED
    return false;
#else
    return true;
#endif
}

/// A throw of the program's own: one program counter is recorded.
void throw_and_catch_own(benchmark::State& state) {
    if (!records_throws()) state.SkipWithError("throws are not recorded as this build means to");
    for (auto _ : state) {
        in_test_body([] {
            for (int i = 0; i < throws_per_iteration; ++i) {
                try {
                    throw_runtime_error(i);
                } catch (const std::runtime_error& error) {
                    benchmark::DoNotOptimize(&error);
                }
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * throws_per_iteration);
}
BENCHMARK(throw_and_catch_own)->Unit(benchmark::kMillisecond)->Iterations(1);

/// std::vector::at throwing from the shared library, caught in the test: its
/// thrower alone is recorded.
void throw_and_catch_from_the_library(benchmark::State& state) {
    if (!records_throws()) state.SkipWithError("throws are not recorded as this build means to");
    const std::vector<int> values(3);
    for (auto _ : state) {
        in_test_body([&] {
            for (int i = 0; i < throws_per_iteration; ++i) {
                try {
                    benchmark::DoNotOptimize(element_past_the_end(values, i));
                } catch (const std::out_of_range& error) {
                    benchmark::DoNotOptimize(&error);
                }
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * throws_per_iteration);
}
BENCHMARK(throw_and_catch_from_the_library)->Unit(benchmark::kMillisecond)->Iterations(1);

/// std::vector::at throwing from the shared library and escaping the test:
/// the stack is walked to its caller.
void throw_from_the_library_escaping(benchmark::State& state) {
    if (!records_throws()) state.SkipWithError("throws are not recorded as this build means to");
    const std::vector<int> values(3);
    for (auto _ : state) {
        for (int i = 0; i < throws_per_iteration; ++i) {
            try {
                in_test_body([&] { benchmark::DoNotOptimize(element_past_the_end(values, i)); });
            } catch (const std::out_of_range& error) {
                benchmark::DoNotOptimize(&error);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * throws_per_iteration);
}
BENCHMARK(throw_from_the_library_escaping)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
