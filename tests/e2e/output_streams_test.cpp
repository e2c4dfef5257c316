// Standard output that is not a terminal: a reader that has gone away, a log
// path that is a FIFO, and test output through the standard streams under
// --no-capture, which must come out where it is written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/e2e/basic_texts.h"
#include "tests/e2e/expectations.h"

namespace orrin::e2e {
namespace {

constexpr const char* fixture_no_capture = ORRIN_E2E_FIXTURE_NO_CAPTURE;
constexpr const char* no_capture_source = "tests/fixtures/fixture_no_capture.cpp";

// run_process starts the program with the default action for SIGPIPE, which would end it with
// status 128 + 13 = 141. Expecting 101 and a message therefore checks that the program turns the
// failed write into an error of its own. Running and listing word that error differently, so both
// are tried.
TEST(OutputStreams, AReaderThatHasGoneIsAnOutputError) {
    check_run({fixture_basic, {"--exact", "basic::passes"}, {}, StdoutTarget::ReaderGone},
              {"", "error: io error when running tests: Broken pipe (os error 32)\n", 101});
    check_run({fixture_basic, {"--list"}, {}, StdoutTarget::ReaderGone},
              {"", "error: io error when listing tests: Broken pipe (os error 32)\n", 101});
}

TEST(OutputStreams, ALogPathThatIsAFifoIsRefused) {
    const std::string path = temp_path("fifo");
    // Fatal on failure, because without the FIFO the runs below would test an ordinary log path.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const std::string refusal = path + ": not a regular file or character device: Invalid argument (os error 22)\n";
    // Nobody reads the FIFO: opening it for writing must not wait for a reader.
    ProcessResult run = check_run({fixture_basic, {"--exact", "basic::passes", "--logfile", path}, {}},
                                  {"", "warning: `--logfile` is deprecatederror: io error when running tests: " + refusal,
                                   101});
    // A program stuck opening the FIFO would be killed at the time limit of run_process, which
    // sets this flag. The warning in the expected text has no newline, so the error follows it on
    // the same line.
    EXPECT_FALSE(run.timed_out);
    ProcessResult listing = check_run({fixture_basic, {"--list", "--logfile", path}, {}},
                                      {"", "warning: `--logfile` is deprecatederror: io error when listing tests: " +
                                               refusal,
                                       101});
    EXPECT_FALSE(listing.timed_out);
    ::unlink(path.c_str());
}

// The counterpart to the FIFO: a character device is accepted as a log path, so the run passes and
// standard error holds the warning alone. One of 17 tests runs, which leaves 16 filtered out.
TEST(OutputStreams, ALogOnACharacterDeviceIsWritten) {
    check_run({fixture_basic, {"--exact", "basic::passes", "--logfile", "/dev/null"}, {}},
              {"\nrunning 1 test\ntest basic::passes ... ok\n"
               "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 16 filtered out; finished in S.SSs\n\n",
               "warning: `--logfile` is deprecated", 0});
}

// Text a test prints lands between "... " and "ok", also when another thread of the test prints
// it. The line of b_prints_to_stderr stays whole because its text goes to standard error. One
// thread keeps the lines of different tests from mixing.
TEST(OutputStreams, StreamOutputWithoutCaptureComesOutInsideTheTestLine) {
    check_run({fixture_no_capture, {"--test-threads", "1", "--no-capture", "--skip", "d_ends"}, {}},
              {"\nrunning 3 tests\n"
               "test a_prints ... from a\nok\n"
               "test b_prints_to_stderr ... ok\n"
               "test c_prints_from_a_thread ... from c's thread\nok\n"
               "\ntest result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 1 filtered out; finished in S.SSs\n\n",
               "from b\n", 0},
              no_capture_source);
}

// The last test never gets a result and no summary follows, yet "from d" must already have been
// written when the process ends with status 101. Without capture the panic report goes straight to
// standard error instead of into a failures section.
TEST(OutputStreams, StreamOutputWithoutCaptureSurvivesATestThatEndsTheProcess) {
    check_run({fixture_no_capture, {"--test-threads", "1", "--no-capture", "a_prints", "d_ends"}, {}},
              {"\nrunning 2 tests\n"
               "test a_prints ... from a\nok\n"
               "test d_ends_the_process ... from d\n",
               "\nthread 'd_ends_the_process' (TID) panicked at "
               "tests/fixtures/fixture_no_capture.cpp:{line:raise_stop(\"ends}:COL:\n"
               "ends the process\n" +
                   basic_texts::note_line,
               101},
              no_capture_source);
}

}  // namespace
}  // namespace orrin::e2e
