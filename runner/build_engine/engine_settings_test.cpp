#include "runner/build_engine/engine_settings.h"

#include <gtest/gtest.h>

#include <map>

namespace orrin {
namespace {

/// The engine's variables as the entry reads them, with the runner's other settings.
EngineVariables variables_of(const std::map<std::string, std::string>& table) {
    return read_runner_settings([&](std::string_view name) -> std::optional<std::string> {
               const auto found = table.find(std::string(name));
               if (found == table.end()) return std::nullopt;
               return found->second;
           })
        .engine;
}

TEST(EngineSettings, ReadsTheEnginesVariablesByTheirNames) {
    const EngineVariables variables = variables_of({{"TEST_TOTAL_SHARDS", "3"},
                                                    {"TEST_SHARD_INDEX", "2"},
                                                    {"TEST_SHARD_STATUS_FILE", "/s"},
                                                    {"XML_OUTPUT_FILE", "/x.xml"},
                                                    {"TEST_PREMATURE_EXIT_FILE", "/p"},
                                                    {"TESTBRIDGE_TEST_ONLY", "alpha"}});
    const auto settings = parse_engine_settings(variables);
    ASSERT_TRUE(settings.has_value()) << settings.error();
    ASSERT_TRUE(settings->shard.has_value());
    EXPECT_EQ(settings->shard->index, 2u);
    EXPECT_EQ(settings->shard->count, 3u);
    EXPECT_EQ(settings->shard_status_file, "/s");
    EXPECT_EQ(settings->xml_output_file, "/x.xml");
    EXPECT_EQ(settings->premature_exit_file, "/p");
    EXPECT_EQ(settings->test_filter, "alpha");
}

TEST(EngineSettings, NothingSetChangesNothing) {
    const auto settings = parse_engine_settings(variables_of({}));
    ASSERT_TRUE(settings.has_value());
    RunOptions options;
    options.filters = {"kept"};
    const RunOptions applied = with_engine_settings(options, *settings);
    EXPECT_FALSE(applied.shard.has_value());
    EXPECT_EQ(applied.filters, std::vector<std::string>{"kept"});
}

TEST(EngineSettings, MalformedShardVariablesAreRefused) {
    const auto settings = parse_engine_settings(variables_of({{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "2"}}));
    ASSERT_FALSE(settings.has_value());
    EXPECT_EQ(settings.error(), "TEST_SHARD_INDEX is `2`, should be less than TEST_TOTAL_SHARDS (2)");
}

TEST(EngineSettings, TheEnginesFilterAppliesOnlyWithoutCommandLineFilters) {
    EngineSettings settings;
    settings.test_filter = "alpha";
    EXPECT_TRUE(engine_filter_applies(RunOptions{}, settings));
    RunOptions given;
    given.filters = {"beta"};
    EXPECT_FALSE(engine_filter_applies(given, settings));
    EXPECT_EQ(with_engine_settings(given, settings).filters, std::vector<std::string>{"beta"});
    EXPECT_FALSE(engine_filter_applies(RunOptions{}, EngineSettings{}));
}

}  // namespace
}  // namespace orrin
