/*
 * Checks read_runner_settings against one table that pairs each variable's name with the field it
 * should fill. Three of the tests walk that table with a fake environment that holds either no
 * variable or a single one, so a misspelt name, two swapped fields or the wrong reading rule
 * fails, in two of them under the name of its row. A setting added to RunnerSettings needs a row
 * here, and one read as bytes also needs a place in kept_as_bytes and a new total.
 */
#include "runner/options/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "runner/options/test_support.h"

namespace orrin {
namespace {

using Field = std::function<const std::optional<std::string>&(const RunnerSettings&)>;

struct Row {
    std::string name;
    Field field;
};

// The table is built on the first call and kept, so the tests share the same rows. The names are
// spelled out even for the time settings, which the reader takes from constants, so a changed
// constant fails here.
const std::vector<Row>& rows() {
    // The `-> const auto&` matters: without it a lambda would return a copy, and the reference
    // that Field promises would refer to a temporary.
    static const std::vector<Row> table = {
        {"ORRIN_PREVIEW_FEATURES", [](const RunnerSettings& s) -> const auto& { return s.preview_features; }},
        {"ORRIN_TEST_NOCAPTURE", [](const RunnerSettings& s) -> const auto& { return s.no_capture; }},
        {"ORRIN_TEST_SHUFFLE", [](const RunnerSettings& s) -> const auto& { return s.shuffle; }},
        {"ORRIN_TEST_SHUFFLE_SEED", [](const RunnerSettings& s) -> const auto& { return s.shuffle_seed; }},
        {"ORRIN_TEST_THREADS", [](const RunnerSettings& s) -> const auto& { return s.test_threads; }},
        {"ORRIN_TEST_HANG_TIMEOUT", [](const RunnerSettings& s) -> const auto& { return s.hang_timeout; }},
        {"ORRIN_MIN_STACK", [](const RunnerSettings& s) -> const auto& { return s.min_stack; }},
        {"ORRIN_TEST_TAGS", [](const RunnerSettings& s) -> const auto& { return s.test_tags; }},
        {"ORRIN_TEST_RERUN_FAILED", [](const RunnerSettings& s) -> const auto& { return s.rerun_failed; }},
        {"ORRIN_TEST_ISOLATION", [](const RunnerSettings& s) -> const auto& { return s.isolation; }},
        {"ORRIN_TEST_RETRIES", [](const RunnerSettings& s) -> const auto& { return s.retries; }},
        {"ORRIN_TEST_REPEAT", [](const RunnerSettings& s) -> const auto& { return s.repeat; }},
        {"ORRIN_INTERNAL_WORKER_PROTOCOL", [](const RunnerSettings& s) -> const auto& { return s.worker_protocol; }},
        {"ORRIN_TEST_TIME_UNIT", [](const RunnerSettings& s) -> const auto& { return s.time.unit; }},
        {"ORRIN_TEST_TIME_INTEGRATION", [](const RunnerSettings& s) -> const auto& { return s.time.integration; }},
        {"ORRIN_TEST_TIME_DOCTEST", [](const RunnerSettings& s) -> const auto& { return s.time.doc; }},
        {"TEST_TOTAL_SHARDS", [](const RunnerSettings& s) -> const auto& { return s.engine.total_shards; }},
        {"TEST_SHARD_INDEX", [](const RunnerSettings& s) -> const auto& { return s.engine.shard_index; }},
        {"TEST_SHARD_STATUS_FILE", [](const RunnerSettings& s) -> const auto& { return s.engine.shard_status_file; }},
        {"XML_OUTPUT_FILE", [](const RunnerSettings& s) -> const auto& { return s.engine.xml_output_file; }},
        {"TEST_PREMATURE_EXIT_FILE",
         [](const RunnerSettings& s) -> const auto& { return s.engine.premature_exit_file; }},
        {"TESTBRIDGE_TEST_ONLY", [](const RunnerSettings& s) -> const auto& { return s.engine.test_filter; }},
        {"ORRIN_TEST_DURATIONS", [](const RunnerSettings& s) -> const auto& { return s.engine.test_durations; }},
    };
    return table;
}

TEST(RunnerSettings, ReadsEverySettingOnceByItsName) {
    FakeEnvironment environment;
    read_runner_settings(environment.lookup());
    std::vector<std::string> names;
    for (const Row& row : rows()) names.push_back(row.name);
    std::vector<std::string> reads = environment.reads();
    // Both lists are sorted because the order of the reads does not matter. Duplicates stay, so a
    // variable read twice makes one list longer than the other and fails the comparison.
    std::sort(names.begin(), names.end());
    std::sort(reads.begin(), reads.end());
    EXPECT_EQ(reads, names);
}

TEST(RunnerSettings, EachSettingLandsInItsOwnField) {
    // An empty table would let the loop below pass without checking anything.
    ASSERT_FALSE(rows().empty());
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        // Only this row's variable is set. Its value is plain ASCII, so it passes the UTF-8 rule
        // as well as the bytes one.
        FakeEnvironment environment(FakeEnvironment::Values{{row.name, "value of " + row.name}});
        const RunnerSettings settings = read_runner_settings(environment.lookup());
        EXPECT_EQ(row.field(settings), "value of " + row.name);
        // A value that also landed in a second field would satisfy the check above, so the other
        // fields must be empty.
        for (const Row& other : rows()) {
            if (other.name == row.name) continue;
            EXPECT_FALSE(other.field(settings).has_value()) << other.name;
        }
    }
}

// Restates, independently of the reader, which settings go through read_bytes. The TEST prefix
// covers five engine variables, TESTBRIDGE_TEST_ONLY among them; names that begin with ORRIN_TEST
// do not match it and are listed one by one.
bool kept_as_bytes(const std::string& name) {
    return name == "ORRIN_TEST_HANG_TIMEOUT" || name.starts_with("TEST") || name == "XML_OUTPUT_FILE" ||
           name == "ORRIN_TEST_DURATIONS" || name == "ORRIN_TEST_RERUN_FAILED" || name == "ORRIN_TEST_ISOLATION" ||
           name == "ORRIN_TEST_RETRIES" || name == "ORRIN_TEST_REPEAT" ||
           name == "ORRIN_INTERNAL_WORKER_PROTOCOL";
}

TEST(RunnerSettings, AValueThatIsNotUtf8IsKeptOrCountsAsAbsentByItsSetting) {
    std::size_t kept = 0;
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        // The byte 0xff occurs in no valid UTF-8 text, so this value is invalid although it starts
        // with a digit.
        FakeEnvironment environment(FakeEnvironment::Values{{row.name, "1\xff"}});
        const RunnerSettings settings = read_runner_settings(environment.lookup());
        const std::optional<std::string>& value = row.field(settings);
        if (kept_as_bytes(row.name)) {
            ++kept;
            EXPECT_EQ(value, "1\xff");
        } else {
            EXPECT_FALSE(value.has_value());
        }
    }
    // Five names by prefix and eight listed ones make 13. The total catches a byte-kept row lost
    // from the table, which the loop alone would not notice.
    EXPECT_EQ(kept, 13u);
}

// Set to nothing differs from unset: an optional without a value would not compare equal to "".
TEST(RunnerSettings, AnEmptyValueIsPresent) {
    FakeEnvironment environment(FakeEnvironment::Values{{"ORRIN_TEST_THREADS", ""}});
    EXPECT_EQ(read_runner_settings(environment.lookup()).test_threads, "");
}

}  // namespace
}  // namespace orrin
