/*
 * Drives a decorator that overrides nothing and checks what comes out at the writer it wraps. The
 * inner writer turns each event into a line of text in a vector owned by the test, so one
 * comparison at the end covers the order of the events and the arguments written into those lines.
 */
#include "runner/records/forwarding_report_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orrin {
namespace {

/// Records each event it is handed, by name, and ends every report with itself.
class RecordingWriter final : public ReportWriter, public ReportEnd {
public:
    // Keeps a reference, so the vector must outlive the writer; the test declares it first for
    // that reason.
    explicit RecordingWriter(std::vector<std::string>& events) : events_(events) {}

    IoResult report_discovery_start() override { return note("discovery_start"); }
    IoResult report_test_discovered(const TestDescriptor& desc, std::string_view kind_text) override {
        return note("test_discovered " + desc.name + " " + std::string(kind_text));
    }
    IoResult report_discovery_finish(const ListingCounts& counts) override {
        return note("discovery_finish " + std::to_string(counts.tests));
    }
    IoResult report_run_start(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override {
        return note("run_start " + std::to_string(test_count) + " " + std::to_string(shuffle_seed.value_or(0)));
    }
    IoResult report_test_start(const TestDescriptor& desc) override { return note("test_start " + desc.name); }
    IoResult report_long_running(const TestDescriptor& desc) override { return note("long_running " + desc.name); }
    IoResult report_result(const TestDescriptor& desc, const TestOutcome& outcome, std::optional<Duration> exec_time,
                           std::string_view captured_output, const RunSummary& summary) override {
        // The outcome is logged as its index in the variant, where Failed is 1, and a missing time
        // as 0.
        return note("result " + desc.name + " " + std::to_string(outcome.index()) + " " +
                    std::to_string(exec_time.value_or(Duration::zero()).count()) + " " + std::string(captured_output) +
                    " " + std::to_string(summary.passed));
    }
    std::expected<bool, IoError> report_run_finish(const RunSummary& summary) override {
        events_.push_back("run_finish " + std::to_string(summary.failed));
        return summary.failed == 0;
    }
    // The writer is its own ReportEnd, which gives the test an address to compare with the one the
    // decorator returns.
    const ReportEnd* report_end() const override { return this; }
    void write_end(const RunEnd& /*end*/) const override {}

private:
    IoResult note(std::string event) {
        events_.push_back(std::move(event));
        return {};
    }

    std::vector<std::string>& events_;
};

/// A decorator that adds nothing.
class PlainDecorator final : public ForwardingReportWriter {
public:
    using ForwardingReportWriter::ForwardingReportWriter;
};

TEST(ForwardingReportWriter, ForwardsEveryEventAndTheReportEnd) {
    std::vector<std::string> events;
    auto inner = std::make_unique<RecordingWriter>(events);
    // Taken before the move below, which leaves `inner` null.
    const ReportEnd* inner_end = inner.get();
    PlainDecorator decorator(std::move(inner));
    TestDescriptor desc;
    desc.name = "m::t";
    RunSummary summary;
    summary.passed = 2;

    ASSERT_TRUE(decorator.report_discovery_start());
    ASSERT_TRUE(decorator.report_test_discovered(desc, "test"));
    ASSERT_TRUE(decorator.report_discovery_finish({3, 0, 0}));
    ASSERT_TRUE(decorator.report_run_start(4, 9));
    ASSERT_TRUE(decorator.report_test_start(desc));
    ASSERT_TRUE(decorator.report_long_running(desc));
    // Logged as "result m::t 1 5 out 2": index 1 for Failed, a duration count of 5, the output,
    // and the 2 passed tests set above.
    ASSERT_TRUE(decorator.report_result(desc, Failed{}, Duration(5), "out", summary));
    // Raised only now, since report_result takes the summary as it was before its own result is
    // counted.
    summary.failed = 1;
    // Compared with false instead of tested as a condition: a std::expected that holds false still
    // converts to true, because it holds a value. An error would not compare equal either.
    EXPECT_EQ(decorator.report_run_finish(summary), false);
    EXPECT_EQ(decorator.report_end(), inner_end);

    EXPECT_EQ(events, (std::vector<std::string>{"discovery_start", "test_discovered m::t test", "discovery_finish 3",
                                                "run_start 4 9", "test_start m::t", "long_running m::t",
                                                "result m::t 1 5 out 2", "run_finish 1"}));
}

}  // namespace
}  // namespace orrin
