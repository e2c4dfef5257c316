#include "runner/reports/report_factory.h"

#include "runner/test.h"

#include "runner/reports/fake_console_output.h"

namespace reports::report_factory {

using namespace orrin;

using testing::FakeConsoleOutput;

TestResult no_op() { return {}; }
TestResult bench_no_op(BenchTimer&) { return {}; }

TestDescriptor named(std::string name) {
    TestDescriptor desc;
    desc.name = std::move(name);
    desc.kind = TestKind::Unit;
    return desc;
}

/// What the chosen writer makes of one start and one passing result.
std::string one_result(const RunOptions& options, std::uint64_t concurrency, const TestDescriptor& desc) {
    const std::vector<TestEntry> registry = {{named("b::long_bench"), &bench_no_op}, {desc, &no_op}};
    FakeConsoleOutput::Record record;
    auto writer = open_report_writer(options, registry, concurrency, std::make_unique<FakeConsoleOutput>(record));
    expect_true(writer->report_run_start(1, std::nullopt));
    expect_true(writer->report_test_start(desc));
    expect_true(writer->report_result(desc, Passed{}, std::chrono::milliseconds(60), "", {}));
    return record.text;
}

ORRIN_TEST(chooses_the_format_and_its_settings) {
    RunOptions never;
    never.color = ColorMode::Never;
    RunOptions always;
    always.color = ColorMode::Always;
    RunOptions timed = always;
    timed.time_limits = TimeLimits{};
    RunOptions terse = always;
    terse.format = ReportFormat::Terse;
    RunOptions json;
    json.format = ReportFormat::Json;
    RunOptions junit;
    junit.format = ReportFormat::Junit;
    RunOptions bench = never;
    bench.run_benchmarks = true;

    struct Row {
        std::string_view label;
        RunOptions options;
        std::uint64_t concurrency;
        std::string name;
        std::string expected;
    };
    const Row rows[] = {
        {"pretty, one thread", never, 1, "t", "\nrunning 1 test\ntest t ... ok\n"},
        {"pretty, several threads, coloured", always, 2, "t", "\nrunning 1 test\ntest t ... <2>ok</>\n"},
        {"pretty with times", timed, 1, "t", "\nrunning 1 test\ntest t ... <2>ok</><3> <0.060s></>\n"},
        {"terse", terse, 8, "t", "\nrunning 1 test\n<2>.</>"},
        {"json", json, 1, "t",
         "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1 }\n"
         "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"t\" }\n"
         "{ \"type\": \"test\", \"name\": \"t\", \"event\": \"ok\", \"exec_time\": 0.06 }\n"},
        {"junit", junit, 1, "t", R"(<?xml version="1.0" encoding="UTF-8"?>)"},
        {"benchmark names right-filled with --bench", bench, 1, "b::long_bench",
         "\nrunning 1 test\ntest b::long_bench ... ok\n"},
        {"other names unchanged with --bench", bench, 1, "t", "\nrunning 1 test\ntest t ... ok\n"},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(row.label);
        expect_eq(one_result(row.options, row.concurrency, named(row.name)), row.expected);
    }
    return {};
}

ORRIN_TEST(right_fills_shorter_benchmark_names) {
    RunOptions options;
    options.color = ColorMode::Never;
    options.run_benchmarks = true;
    const std::vector<TestEntry> registry = {{named("b::x"), &bench_no_op}, {named("b::longer"), &bench_no_op}};
    FakeConsoleOutput::Record record;
    auto writer = open_report_writer(options, registry, 1, std::make_unique<FakeConsoleOutput>(record));
    assert_true(writer->report_test_start(registry[0].desc));
    expect_eq(record.text, "test b::x      ... ");
    return {};
}

ORRIN_TEST(listings_are_never_coloured_and_junit_lists_like_pretty) {
    for (const ReportFormat format : {ReportFormat::Pretty, ReportFormat::Junit}) {
        RunOptions options;
        options.list = true;
        options.format = format;
        options.color = ColorMode::Always;
        FakeConsoleOutput::Record record;
        auto writer = open_report_writer(options, {}, 1, std::make_unique<FakeConsoleOutput>(record));
        assert_true(writer->report_test_discovered(named("t"), "test"));
        assert_true(writer->report_discovery_finish({1, 0, 0}));
        assert_true(writer->report_run_start(1, std::nullopt));
        assert_true(writer->report_test_start(named("t")));
        assert_true(writer->report_result(named("t"), Passed{}, std::nullopt, "", {}));
        expect_eq(record.text, "t: test\n\n1 test, 0 benchmarks\n\nrunning 1 test\ntest t ... ok\n");
    }
    return {};
}

}  // namespace reports::report_factory
