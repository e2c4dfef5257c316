/*
 * Checks the way from environment-style names to engine settings, and from there to run options. A
 * map stands in for the environment, so the tests neither read nor change the real one. Covered
 * are the variable names, an empty environment, a shard index out of range, and the precedence of
 * command line filters.
 */
#include "runner/build_engine/engine_settings.h"

#include "runner/test.h"

#include <map>

namespace build_engine::engine_settings {

using namespace orrin;

namespace {

/// The engine's variables as the entry reads them, with the runner's other settings.
EngineVariables variables_of(const std::map<std::string, std::string>& table) {
    // Goes through the runner's real settings reader, so a misspelled variable name in that reader
    // would fail these tests.
    return read_runner_settings([&](std::string_view name) -> std::optional<std::string> {
               const auto found = table.find(std::string(name));
               // A name missing from the table is reported as unset, which is different from being
               // set to an empty string.
               if (found == table.end()) return std::nullopt;
               return found->second;
           })
        .engine;
}

}  // namespace

ORRIN_TEST(reads_the_engines_variables_by_their_names) {
    const EngineVariables variables = variables_of({{"TEST_TOTAL_SHARDS", "3"},
                                                    {"TEST_SHARD_INDEX", "2"},
                                                    {"TEST_SHARD_STATUS_FILE", "/s"},
                                                    {"XML_OUTPUT_FILE", "/x.xml"},
                                                    {"TEST_PREMATURE_EXIT_FILE", "/p"},
                                                    {"TESTBRIDGE_TEST_ONLY", "alpha"}});
    const auto settings = parse_engine_settings(variables);
    orrin::value_or_stop(settings);
    assert_true(settings->shard.has_value());
    // Indexes count from zero, so 2 is the highest valid index for 3 shards.
    expect_eq(settings->shard->index, 2u);
    expect_eq(settings->shard->count, 3u);
    expect_eq(settings->shard_status_file, "/s");
    expect_eq(settings->xml_output_file, "/x.xml");
    expect_eq(settings->premature_exit_file, "/p");
    expect_eq(settings->test_filter, "alpha");
    return {};
}

ORRIN_TEST(nothing_set_changes_nothing) {
    const auto settings = parse_engine_settings(variables_of({}));
    assert_true(settings.has_value());
    RunOptions options;
    // A filter is set beforehand to show that applying empty settings leaves existing options
    // alone.
    options.filters = {"kept"};
    const RunOptions applied = with_engine_settings(options, *settings);
    expect_false(applied.shard.has_value());
    expect_eq(applied.filters, std::vector<std::string>{"kept"});
    return {};
}

ORRIN_TEST(malformed_shard_variables_are_refused) {
    // An index equal to the count is the smallest one out of range: 2 shards allow only 0 and 1.
    const auto settings = parse_engine_settings(variables_of({{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "2"}}));
    assert_false(settings.has_value());
    expect_eq(settings.error(), "TEST_SHARD_INDEX is `2`, should be less than TEST_TOTAL_SHARDS (2)");
    return {};
}

ORRIN_TEST(the_engines_filter_applies_only_without_command_line_filters) {
    EngineSettings settings;
    settings.test_filter = "alpha";
    expect_true(engine_filter_applies(RunOptions{}, settings));
    RunOptions given;
    given.filters = {"beta"};
    expect_false(engine_filter_applies(given, settings));
    // The engine's filter is not merged into the options: "beta" stays the only one, and the
    // caller has to ask engine_filter_applies separately.
    expect_eq(with_engine_settings(given, settings).filters, std::vector<std::string>{"beta"});
    // Without a filter on either side there is nothing for the engine to apply.
    expect_false(engine_filter_applies(RunOptions{}, EngineSettings{}));
    return {};
}

}  // namespace build_engine::engine_settings
