/*
 * Runs selection, writer creation and listing in one go against a fake console and compares the
 * recorded text exactly. The tests build small registries by hand, pass them with run options to
 * one helper, and read the outcome from a record that the caller owns. They cover the text of four
 * formats, the optional log file and a console that starts to fail partway.
 */
#include "runner/reports/listing.h"

#include "runner/test.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "runner/reports/fake_console_output.h"
#include "runner/reports/report_factory.h"

namespace reports::listing {

using namespace orrin;

using testing::FakeConsoleOutput;

// Listing asks only which kind of body an entry holds, so neither function runs here; the
// signature alone makes an entry a test or a benchmark.
TestResult no_op() { return {}; }
TestResult bench_no_op(BenchTimer&) { return {}; }

// Fields not set here keep their defaults, which is why the json rows expect an empty source path
// and zero positions. Benchmarks get the Unit kind too, as the listed kind comes from the body.
TestEntry entry(std::string name, bool benchmark = false, bool ignore = false) {
    TestEntry result{{}, benchmark ? TestBody(&bench_no_op) : TestBody(&no_op)};
    result.desc.name = std::move(name);
    result.desc.ignore = ignore;
    result.desc.kind = TestKind::Unit;
    return result;
}

const std::string registered = "tests::randomized_binding_values_follow_logical_slice_order";

RunOptions listing_options(ReportFormat format) {
    RunOptions options;
    options.list = true;
    options.format = format;
    options.color = ColorMode::Always;  // listings never colour anyway
    return options;
}

/// Selects as the entry does, then lists through the writer the factory opens for the listing.
IoResult list(const RunOptions& options, const std::vector<TestEntry>& registry, FakeConsoleOutput::Record& record,
              std::optional<std::size_t> fail_from = std::nullopt, RunLog* log = nullptr) {
    // The fake console writes into the caller's record, so the record must outlive the writer and
    // can still be read once the writer is gone.
    auto writer = open_report_writer(options, registry, 1, std::make_unique<FakeConsoleOutput>(record, fail_from));
    // Whatever select_tests returns stays alive until list_tests is done, so the span taken over
    // it remains valid for the whole listing.
    return list_tests(select_tests(options, registry), *writer, log);
}

ORRIN_TEST(console_texts) {
    const std::vector<TestEntry> one = {entry(registered)};
    // The ignored a::two still counts as a test, so pretty expects 2 tests and 1 benchmark, and
    // json a total of 3 with 1 ignored.
    const std::vector<TestEntry> mixed = {entry("a::bench", true), entry("a::one"), entry("a::two", false, true)};
    struct Row {
        std::string_view label;
        ReportFormat format;
        std::vector<TestEntry> registry;
        std::vector<std::string> filters;
        std::string expected;
    };
    // Pretty separates the count line with a blank line only when something was listed; with an
    // empty selection the counts are the first and only line.
    const Row rows[] = {
        {"pretty, the registered test", ReportFormat::Pretty, one, {}, registered + ": test\n\n1 test, 0 benchmarks\n"},
        {"junit lists like pretty", ReportFormat::Junit, one, {}, registered + ": test\n\n1 test, 0 benchmarks\n"},
        {"terse has no count line", ReportFormat::Terse, one, {}, registered + ": test\n"},
        {"pretty, empty selection", ReportFormat::Pretty, one, {"nothing matches"}, "0 tests, 0 benchmarks\n"},
        {"terse, empty selection", ReportFormat::Terse, one, {"nothing matches"}, ""},
        {"pretty, tests and a benchmark",
         ReportFormat::Pretty,
         mixed,
         {},
         "a::bench: benchmark\na::one: test\na::two: test\n\n2 tests, 1 benchmark\n"},
        {"json",
         ReportFormat::Json,
         mixed,
         {},
         "{ \"type\": \"suite\", \"event\": \"discovery\" }\n"
         "{ \"type\": \"benchmark\", \"event\": \"discovered\", \"name\": \"a::bench\", \"ignore\": false, "
         "\"ignore_message\": \"\", \"source_path\": \"\", \"start_line\": 0, \"start_col\": 0, \"end_line\": 0, "
         "\"end_col\": 0 }\n"
         "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"a::one\", \"ignore\": false, "
         "\"ignore_message\": \"\", \"source_path\": \"\", \"start_line\": 0, \"start_col\": 0, \"end_line\": 0, "
         "\"end_col\": 0 }\n"
         "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"a::two\", \"ignore\": true, "
         "\"ignore_message\": \"\", \"source_path\": \"\", \"start_line\": 0, \"start_col\": 0, \"end_line\": 0, "
         "\"end_col\": 0 }\n"
         "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 2, \"benchmarks\": 1, \"total\": 3, "
         "\"ignored\": 1 }\n"},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(row.label);
        RunOptions options = listing_options(row.format);
        options.filters = row.filters;
        FakeConsoleOutput::Record record;
        assert_true(list(options, row.registry, record));
        // The options ask for colour, so an exact match also shows that no colour markup got into
        // the listing.
        expect_eq(record.text, row.expected);
        expect_false(record.unflushed);
    }
    return {};
}

ORRIN_TEST(one_test_and_no_benchmark) {
    RunOptions options = listing_options(ReportFormat::Pretty);
    FakeConsoleOutput::Record record;
    assert_true(list(options, {entry("only")}, record));
    // One takes the singular and zero the plural.
    expect_true(record.text.ends_with("\n1 test, 0 benchmarks\n"));
    return {};
}

ORRIN_TEST(writes_the_log_file) {
    const std::string path = test_temporary_directory() + "/run.log";
    RunOptions options = listing_options(ReportFormat::Terse);
    auto log = open_run_log(path);
    assert_true(log);
    FakeConsoleOutput::Record record;
    assert_true(list(options, {entry("a::bench", true), entry("a::one")}, record, std::nullopt, log->get()));
    // Destroys the run log before the file is read back, so the check does not depend on when
    // lines reach the file.
    log->reset();
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    // The log puts the kind before the name, unlike the console's "name: kind", and has no count
    // line.
    expect_eq(text.str(), "benchmark a::bench\ntest a::one\n");
    return {};
}

ORRIN_TEST(stops_at_the_first_output_error) {
    RunOptions options = listing_options(ReportFormat::Pretty);
    FakeConsoleOutput::Record record;
    // With fail_from 1 the write for a succeeds and the one for b fails. Nothing may be tried for
    // c, so the text ends after the first line.
    const IoResult listed = list(options, {entry("a"), entry("b"), entry("c")}, record, 1);
    assert_false(listed);
    expect_eq(record.text, "a: test\n");
    expect_eq(record.calls_after_failure, 0u);
    return {};
}

}  // namespace reports::listing
