/*
 * Checks section scheduling by recording what each run of a body did and comparing the list of
 * traces with the expected one. The helper drives SectionRuns directly and turns a Stop into a "!"
 * in the trace, so the order of runs and the place where a run ended show in one string. The
 * remaining tests cover the context lines of a failure and a section made with no SectionRuns
 * alive.
 */
#include "runner/execution/sections.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "checks/checks.h"
#include "runtime/capture.h"

namespace orrin {
namespace {

/// Runs `body` as the runner does, once per leaf; each run's trace is what
/// the body appended to it, a stop ending a run with "!".
std::vector<std::string> runs_of(const std::function<void(std::string&)>& body) {
    auto buffer = std::make_shared<CaptureBuffer>();
    set_capture_target(buffer);
    std::vector<std::string> runs;
    detail::SectionRuns sections;
    do {
        sections.start_run();
        std::string trace;
        try {
            // Sections inside the body are destroyed during unwinding, before the handler below
            // runs, so leave has already recorded the stop when another_run is asked.
            body(trace);
        } catch (const Stop&) {
            trace += "!";
        }
        // The cap of 50 turns endless rescheduling into a failed comparison instead of a hang.
        runs.push_back(trace);
    } while (sections.another_run() && runs.size() < 50);
    set_capture_target(nullptr);
    return runs;
}

TEST(Sections, EachLeafRunsOnceFromTheTop) {
    struct Row {
        const char* name;
        std::function<void(std::string&)> body;
        std::vector<std::string> runs;
    };
    const Row rows[] = {
        {"no sections", [](std::string& t) { t += "s"; }, {"s"}},
        {"two siblings",
         [](std::string& t) {
             // Run 1 enters "a" and marks "b" pending; run 2 skips the finished "a" and enters
             // "b". Code outside the sections runs both times.
             t += "s";
             ORRIN_SECTION("a") { t += "a"; }
             ORRIN_SECTION("b") { t += "b"; }
             t += "e";
         },
         {"sae", "sbe"}},
        {"nested",
         [](std::string& t) {
             // After "ax", "y" is pending, so leaving "a" does not finish it. Run 2 enters "a"
             // again for "y", and only run 3 reaches "b".
             ORRIN_SECTION("a") {
                 t += "a";
                 ORRIN_SECTION("x") { t += "x"; }
                 ORRIN_SECTION("y") { t += "y"; }
             }
             ORRIN_SECTION("b") { t += "b"; }
         },
         {"ax", "ay", "b"}},
        {"made in a loop",
         [](std::string& t) {
             for (int i = 0; i < 3; ++i) {
                 if (auto _ = section("row " + std::to_string(i))) t += std::to_string(i);
             }
         },
         {"0", "1", "2"}},
        {"a failing leaf among passing ones",
         [](std::string& t) {
             // Run 2 stops in "b" before "c" is reached, so nothing is pending; cut_short_ alone
             // brings about run 3.
             ORRIN_SECTION("a") { t += "a"; }
             ORRIN_SECTION("b") {
                 t += "b";
                 assert_true(false, "b fails");
             }
             ORRIN_SECTION("c") { t += "c"; }
         },
         {"a", "b!", "c"}},
        {"a stop before any section ends the runs",
         [](std::string& t) {
             // No section finished, so another_run returns false; a rerun would only stop here
             // again.
             assert_true(false, "set-up fails");
             ORRIN_SECTION("a") { t += "a"; }
         },
         {"!"}},
        {"same name under different parents",
         [](std::string& t) {
             // The finished keys hold the whole path, so "x" done under "a" does not block "x"
             // under "b".
             ORRIN_SECTION("a") { ORRIN_SECTION("x") { t += "ax"; } }
             ORRIN_SECTION("b") {
                 ORRIN_SECTION("x") { t += "bx"; }
             }
         },
         {"ax", "bx"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(runs_of(row.body), row.runs);
    }
}

TEST(Sections, FailuresNameTheSectionPath) {
    std::vector<std::string> messages;
    runs_of([&](std::string&) {
        ORRIN_SECTION("outer") {
            ORRIN_SECTION("inner") {
                const auto failure = check_failure_of([] { assert_true(false, "deep"); });
                if (failure) messages.push_back(*failure);
            }
        }
    });
    EXPECT_EQ(messages, std::vector<std::string>{"deep\ncontext: section outer\ncontext: section inner"});
}

TEST(Sections, OutsideATestBodyASectionStops) {
    auto buffer = std::make_shared<CaptureBuffer>();
    set_capture_target(buffer);
    bool stopped = false;
    try {
        // No SectionRuns is alive here, so the constructor stops before the block is entered.
        ORRIN_SECTION("lonely") {}
    } catch (const Stop& stop) {
        stopped = std::string(stop.message()).find("lonely") != std::string::npos;
    }
    set_capture_target(nullptr);
    EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace orrin
