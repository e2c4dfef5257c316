/*
 * Exercises the parts of a death check as plain functions on hand-made values, without starting a
 * child process. The tests follow the path of a real check: the marker and environment handed to
 * the child, the reading of its end and standard error, the verdict, and the failure message. The
 * last test goes through the public entry point, but on a thread without a scope, where the check
 * fails before it would start anything. The tables name their rows through SCOPED_TRACE, so a
 * failure tells which row it came from.
 */
#include "checks/death_checks.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "checks/death_check_protocol.h"
#include "checks/death_check_report.h"
#include "checks/failure_capture.h"

namespace orrin::detail {
namespace {

TEST(DeathCheckMarker, ReadsWhatItWrites) {
    // Names with colons and spaces show that only the first colon separates the number from the
    // name: "12:case::a: b" reads back as 12 and "case::a: b".
    const DeathCheckMarker markers[] = {{1, "deaths::exit"}, {12, "case::a: b"}, {3, "src/w.cpp - w (line 12)"}};
    for (const DeathCheckMarker& marker : markers) {
        SCOPED_TRACE(marker.test_name);
        EXPECT_EQ(parse_death_check_marker(format_death_check_marker(marker)), marker);
    }
    EXPECT_EQ(format_death_check_marker({2, "a::b"}), "2:a::b");
}

// Zero is refused because death checks are numbered from 1 and a child target of 0 means "not a
// child". The long number does not fit a std::size_t and must be refused, not wrapped.
TEST(DeathCheckMarker, RefusesWhatItNeverWrites) {
    for (const char* text : {"", ":", "1:", ":name", "0:name", "x:name", "+1:name", "-1:name", "1x:name",
                             "99999999999999999999999:name"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_death_check_marker(text), std::nullopt);
    }
}

TEST(DeathCheckEnvironment, DropsInternalVariablesAndLetsSignalsKill) {
    // The old marker "1:x" must go, or the child would inherit two. ORRIN_TEST_THREADS lacks the
    // internal prefix and stays.
    const std::vector<std::string> parent = {"PATH=/bin", "ORRIN_INTERNAL_WORKER=3", "ORRIN_INTERNAL_DEATH_CHECK=1:x",
                                             "ORRIN_TEST_THREADS=4", "ASAN_OPTIONS=abort_on_error=1"};
    // The order counts, as whole vectors are compared. Options already in ASAN_OPTIONS are kept
    // and extended after a colon, while TSAN_OPTIONS is absent from the parent and is created.
    // With the sanitizers' handlers off, a fault kills the child by its signal instead of becoming
    // a sanitizer's exit.
    const std::vector<std::string> expected = {
        "PATH=/bin",
        "ORRIN_TEST_THREADS=4",
        "ASAN_OPTIONS=abort_on_error=1:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:detect_leaks=0",
        "TSAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0",
        "ORRIN_INTERNAL_DEATH_CHECK=2:deaths::t",
    };
    EXPECT_EQ(death_check_environment(parent, {2, "deaths::t"}), expected);
}

// The end is compared through its description, so these rows also pin the wording of
// describe_death_check_end.
struct ReadCase {
    const char* name;
    ChildEnd end;
    std::string err;
    std::string expected_end;
    std::string expected_err;
};

TEST(ReadChild, TellsTheCallablesEndFromTheReportLine) {
    const std::string returned = child_report_line(ChildReport::Returned, "");
    // A recognised report line is removed from the text given back. In the last three rows the end
    // stays an ordinary exit and the text comes back unchanged; 117 there is the value of
    // death_check_child_status.
    const ReadCase cases[] = {
        {"exit", ExitedWith{3}, "oops\n", "exited with status 3", "oops\n"},
        {"signal", KilledBy{SIGABRT}, "", "killed by signal 6 (SIGABRT, Aborted)", ""},
        {"returned", ExitedWith{death_check_child_status}, "out\n" + returned, "did not end: returned normally",
         "out\n"},
        {"returned without output", ExitedWith{death_check_child_status}, returned, "did not end: returned normally",
         ""},
        {"threw", ExitedWith{death_check_child_status}, child_report_line(ChildReport::Threw, "E: \"x y\""),
         "did not end: threw E: \"x y\"", ""},
        {"not reached", ExitedWith{death_check_child_status}, "a\n" + child_report_line(ChildReport::NotReached, ""),
         "not run: the test's body ended before this death check in the child process", "a\n"},
        {"no such test", ExitedWith{death_check_child_status}, child_report_line(ChildReport::NoSuchTest, ""),
         "not run: the child process found no test of this name", ""},
        // The line counts only with the status, and only as the last line.
        {"line with another status", ExitedWith{4}, returned, "exited with status 4", returned},
        {"line not last", ExitedWith{death_check_child_status}, returned + "more\n",
         "exited with status 117", returned + "more\n"},
        {"unknown word", ExitedWith{death_check_child_status}, "\nORRIN_INTERNAL_DEATH_CHECK_END gone\n",
         "exited with status 117", "\nORRIN_INTERNAL_DEATH_CHECK_END gone\n"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadChild read = read_child(c.end, c.err);
        EXPECT_EQ(describe_death_check_end(read.end), c.expected_end);
        EXPECT_EQ(read.err, c.expected_err);
    }
}

struct MetCase {
    const char* name;
    DeathExpectation expected;
    DeathCheckEnd end;
    const char* err;
    bool met;
};

TEST(DeathExpectation, IsMetByTheRightEndAndText) {
    // The mismatched kinds reuse the same number, such as exits_with(3) against KilledBy{3}, so
    // comparing numbers alone would not pass. A normal return does not meet exits_with(0), since
    // the callable never ended the process.
    const MetCase cases[] = {
        {"status right", orrin::exits_with(3), ExitedWith{3}, "", true},
        {"status wrong", orrin::exits_with(3), ExitedWith{4}, "", false},
        {"status but killed", orrin::exits_with(3), KilledBy{3}, "", false},
        {"signal right", orrin::killed_by(SIGABRT), KilledBy{SIGABRT}, "", true},
        {"signal wrong", orrin::killed_by(SIGABRT), KilledBy{SIGTERM}, "", false},
        {"signal but exited", orrin::killed_by(SIGABRT), ExitedWith{SIGABRT}, "", false},
        {"any signal", orrin::killed_by_any_signal(), KilledBy{SIGKILL}, "", true},
        {"any signal but exited", orrin::killed_by_any_signal(), ExitedWith{0}, "", false},
        {"text present", orrin::exits_with(1).with_stderr_containing("bad"), ExitedWith{1}, "a bad line\n", true},
        {"text absent", orrin::exits_with(1).with_stderr_containing("bad"), ExitedWith{1}, "a good line\n", false},
        {"returned", orrin::exits_with(0), ReturnedNormally{}, "", false},
        {"threw", orrin::killed_by_any_signal(), Threw{"E"}, "", false},
        {"not reached", orrin::exits_with(0), NotReached{}, "", false},
    };
    for (const MetCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(death_expectation_met(c.expected, c.end, c.err), c.met);
    }
}

TEST(DeathCheckMessage, SaysWhatWasExpectedWhatHappenedAndShowsStandardError) {
    // The status is right here, so the missing text alone causes the failure and has to appear on
    // the actual line.
    EXPECT_EQ(death_check_message(orrin::exits_with(3).with_stderr_containing("bad header"), ExitedWith{3},
                                  "line one\nline two\n"),
              "assertion `dies` failed\n"
              " expected: exits with status 3, standard error containing \"bad header\"\n"
              "   actual: exited with status 3, standard error without \"bad header\"\n"
              " standard error:\n"
              "   line one\n"
              "   line two");
    // Without a text asked for, neither line mentions standard error, and an empty one is reported
    // on the heading's own line.
    EXPECT_EQ(death_check_message(orrin::killed_by(SIGSEGV), Threw{"std::runtime_error: \"x\""}, ""),
              "assertion `dies` failed\n"
              " expected: killed by signal 11 (SIGSEGV, Segmentation fault)\n"
              "   actual: did not end: threw std::runtime_error: \"x\"\n"
              " standard error: empty");
}

TEST(DeathCheckMessage, ShowsTheStartAndTheEndOfALargeStandardError) {
    // 6000 + 1 + 6000 bytes make 12001. The halves kept are bytes 0 to 4095 and 7905 to 12000, so
    // the newline at 6000 falls in the 3809 bytes left out.
    const std::string err = std::string(6000, 'a') + "\n" + std::string(6000, 'z');
    const std::string message = death_check_message(orrin::exits_with(0), ExitedWith{1}, err);
    const std::string half(shown_stderr_limit / 2, 'a');
    EXPECT_NE(message.find("\n   " + half + "\n   [... 3809 bytes left out ...]\n   " +
                           std::string(shown_stderr_limit / 2, 'z')),
              std::string::npos);
    // The 300 bytes leave room for the labels, the marker line and the indentation.
    EXPECT_LT(message.size(), shown_stderr_limit + 300);
}

TEST(DeathCheckMessage, NeverCutsACharacterInTwo) {
    // The two-byte character sits at offsets 4095 and 4096, so a plain cut at 4096 would keep its
    // first byte only. The cut must move back to 4095.
    const std::string err = std::string(shown_stderr_limit / 2 - 1, 'a') + "\xC3\xA9" + std::string(6000, 'b');
    const std::string message = death_check_message(orrin::exits_with(0), ExitedWith{1}, err);
    EXPECT_NE(message.find(std::string(shown_stderr_limit / 2 - 1, 'a') + "\n   [..."), std::string::npos);
}

TEST(DeathChecks, OutsideATestBodyTheCheckFailsSayingWhy) {
    // No DeathCheckScope lives on this thread, so the check cannot number itself for a child and
    // the empty callable is never run.
    const std::optional<std::string> failure =
        check_failure_of([] { orrin::expect_dies([] {}, orrin::exits_with(0)); });
    EXPECT_EQ(failure, "assertion `dies` failed\n a death check runs on the thread of a test's body, not on a "
                       "thread the test started");
}

}  // namespace
}  // namespace orrin::detail
