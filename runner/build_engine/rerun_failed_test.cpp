/*
 * Checks the rerun selection in three stages: which tests a document marks as failed, which
 * selected entries those failures keep, and what is said when none is kept. The documents are
 * parsed from strings through read_report_document with add_earlier_failure as the receiver, so no
 * file is involved. The later two stages start from failure sets filled in by hand.
 */
#include "runner/build_engine/rerun_failed.h"

#include "runner/test.h"

#include <string>
#include <vector>

#include "runner/reports/report_reading.h"

namespace build_engine::rerun_failed {

using namespace orrin;

namespace {

// One document and the failures expected from it. `names` must be listed in sorted order, since it
// is compared with the contents of a set in sequence; `junit_cases` may be in any order, as it is
// turned into a set first.
struct FailuresRow {
    std::string title;
    std::string document;
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string>> junit_cases;
};

// Collects failures the way read_earlier_failures does, but from text. A document that is refused
// stops the calling test instead of passing for one without failures.
EarlierFailures failures_in(const std::string& document) {
    EarlierFailures failures;
    const auto read = read_report_document(
        document, [&](ReportedTest test) { add_earlier_failure(failures, std::move(test)); });
    orrin::value_or_stop(read);
    return failures;
}

}  // namespace

ORRIN_TEST(reads_what_failed_in_either_format) {
    // In the first row `s::slow` counts because of its failed result, not its timeout notice, and
    // the suite's own failed event adds no name. In the JUnit row an `error` child counts like a
    // `failure` child, while the testcase inside CDATA is only output. For attempts, `s::bad #2`
    // yields two names, but `even #0` yields just itself.
    const std::vector<FailuresRow> rows = {
        {"JSON: failed results, time-limit failures included; not started lines or long-running notices",
         "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 4 }\n"
         "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"s::bad\" }\n"
         "{ \"type\": \"test\", \"event\": \"timeout\", \"name\": \"s::slow\" }\n"
         "{ \"type\": \"test\", \"name\": \"s::bad\", \"event\": \"failed\", \"stdout\": \"x\" }\n"
         "{ \"type\": \"test\", \"name\": \"s::slow\", \"event\": \"failed\", \"reason\": \"time limit exceeded\" }\n"
         "{ \"type\": \"test\", \"name\": \"s::good\", \"event\": \"ok\" }\n"
         "{ \"type\": \"test\", \"name\": \"s::off\", \"event\": \"ignored\" }\n"
         "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 1, \"failed\": 2 }\n",
         {"s::bad", "s::slow"},
         {}},
        {"JUnit: failures, a time-limit failure, and an abnormal end's culprit and running test",
         R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="test" package="test" id="0" )"
         R"(errors="1" failures="3" tests="5" skipped="0" >)"
         R"(<testcase classname="s" name="good" time="0"/>)"
         R"(<testcase classname="s" name="bad" time="0"><failure type="assert"/>)"
         R"(<system-out><![CDATA[<testcase classname="s" name="inside" time="0"><failure/>]]></system-out></testcase>)"
         R"(<testcase classname="s" name="slow" time="2"><failure type="timeout"/></testcase>)"
         R"(<testcase classname="main" name="crashed" time="0"><failure message="killed" type="signal"/></testcase>)"
         R"(<testcase classname="s" name="beside &amp; it" time="0"><error message="still running"/></testcase>)"
         R"(<testcase classname="s" name="skipped" time="0"><skipped/></testcase>)"
         R"(<system-out/><system-err/></testsuite></testsuites>)",
         {},
         {{"s", "bad"}, {"s", "slow"}, {"main", "crashed"}, {"s", "beside & it"}}},
        {"JSON: a failed attempt of a repeated test names it as well as itself",
         "{ \"type\": \"test\", \"name\": \"s::bad #2\", \"event\": \"failed\" }\n"
         "{ \"type\": \"test\", \"name\": \"s::good #2\", \"event\": \"ok\" }\n",
         {"s::bad", "s::bad #2"},
         {}},
        {"JUnit: a failed attempt of a repeated test names it as well as itself; #0 is no attempt",
         R"(<testsuites><testsuite name="test" package="test" id="0" errors="0" failures="1" tests="2" skipped="0" >)"
         R"(<testcase classname="s" name="odd #3" time="0"><failure type="assert"/></testcase>)"
         R"(<testcase classname="s" name="even #0" time="0"><failure type="assert"/></testcase>)"
         R"(<system-out/><system-err/></testsuite></testsuites>)",
         {},
         {{"s", "odd"}, {"s", "odd #3"}, {"s", "even #0"}}},
        {"a document without failures", R"({ "type": "test", "name": "s::good", "event": "ok" })", {}, {}},
        {"an empty document", "", {}, {}},
    };
    for (const FailuresRow& row : rows) {
        auto _ = orrin::context(row.title);
        const EarlierFailures failures = failures_in(row.document);
        // A set iterates in sorted order, so `s::bad` comes before `s::bad #2`.
        expect_eq(std::vector<std::string>(failures.names.begin(), failures.names.end()), row.names);
        std::set<std::pair<std::string, std::string>> expected(row.junit_cases.begin(), row.junit_cases.end());
        expect_eq(failures.junit_cases, expected);
        expect_eq(failures.empty(), row.names.empty() && row.junit_cases.empty());
    }
    return {};
}

ORRIN_TEST(keeps_the_selected_entries_that_failed_in_their_order) {
    // Created at full size, so the pointers taken into it below stay valid.
    std::vector<TestEntry> registry(4);
    registry[0].desc.name = "s::a";
    registry[1].desc.name = "s::b";
    registry[2].desc.name = "top";
    registry[3].desc.name = "s::c";
    // The kind is an input to the split into class and test name, which the JUnit lookup depends
    // on.
    for (TestEntry& entry : registry) entry.desc.kind = TestKind::Unit;
    std::vector<SelectedEntry> selected;
    for (const TestEntry& entry : registry) selected.push_back({&entry, false});

    EarlierFailures failures;
    // The two sets cover different entries: `s::c` is found by name, `s::a` and `top` by JUnit
    // case, the latter under the class `main`. `s::b` is in neither and drops out, and `gone`
    // matches no entry and has no effect.
    failures.names = {"s::c", "gone"};
    failures.junit_cases = {{"main", "top"}, {"s", "a"}};
    const std::vector<SelectedEntry> kept = only_earlier_failures(selected, failures);
    std::vector<std::string> names;
    for (const SelectedEntry& entry : kept) names.push_back(entry.entry->desc.name);
    // The order is that of the selection, whichever set an entry was found in.
    expect_eq(names, (std::vector<std::string>{"s::a", "top", "s::c"}));
    return {};
}

ORRIN_TEST(says_why_nothing_runs) {
    EarlierFailures none;
    expect_eq(rerun_notice("last.xml", none, 0),
              "warning: ORRIN_TEST_RERUN_FAILED: last.xml records no failed test; no test runs");
    EarlierFailures some;
    // A failure is on record but nothing was kept, as after a rename, so the second wording is
    // due. With one entry kept, the same failures give no notice.
    some.names = {"renamed"};
    expect_eq(rerun_notice("last.xml", some, 0),
              "warning: ORRIN_TEST_RERUN_FAILED: none of the failed tests last.xml records is selected; no test runs");
    expect_eq(rerun_notice("last.xml", some, 1), std::nullopt);
    return {};
}

}  // namespace build_engine::rerun_failed
