/*
 * Checks that what one end of the pipe encodes, the other decodes unchanged, and that broken
 * payloads are refused rather than half read. An encoded frame goes through payload_of, which
 * checks its header and leaves the bare payload for the matching decoder. The death frame and the
 * reader work on descriptors, so their tests use a real pipe. There, closing the write end is what
 * lets the reading side finish.
 */
#include "runner/isolation/worker_protocol.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "runtime/capture.h"
#include "runtime/os.h"

namespace orrin {
namespace {

// Splits a frame after its header, checking that the kind is the expected one and that the length
// counts the payload alone. The frame must hold at least a whole header, because the copy takes
// five bytes whatever its size. The checks are EXPECTs because GoogleTest's ASSERT macros need a
// function returning void.
std::string payload_of(const std::string& frame, FrameKind kind) {
    char header_bytes[frame_header_size];
    std::copy_n(frame.data(), frame_header_size, header_bytes);
    const FrameHeader header = decode_frame_header(header_bytes);
    EXPECT_EQ(header.kind, kind);
    EXPECT_EQ(header.length, frame.size() - frame_header_size);
    return frame.substr(frame_header_size);
}

TEST(WorkerProtocol, RunRequestsTravelWhole) {
    // The length is spelled out because a string built from the literal alone would end at the
    // zero byte: 17 characters before it, the zero and 5 after it make 23.
    const RunRequest request{42, RunAs::Benchmark, std::string("suite::name with \0 byte", 23)};
    const auto decoded = decode_run_request(payload_of(encode_run_request(request), FrameKind::Run));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->id, 42u);
    EXPECT_EQ(decoded->run_as, RunAs::Benchmark);
    EXPECT_EQ(decoded->name, request.name);
}

TEST(WorkerProtocol, AListTravelsWholeWithWhatTheWorkerDecidesBy) {
    // The list's own four values differ from the defaults in RunList, so one that got lost on the
    // way would show up below.
    const RunList list{4, 2u, true, true,
                       {{7, RunAs::Test, std::string("a::first\0x", 10), 1},
                        {9, RunAs::Ignored, "a::second #3", 2},
                        {11, RunAs::Benchmark, "a::bench", 1}}};
    const auto decoded = decode_run_list(payload_of(encode_run_list(list), FrameKind::List));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->concurrency, 4u);
    EXPECT_EQ(decoded->retries, 2u);
    EXPECT_TRUE(decoded->stop_after_failure);
    EXPECT_TRUE(decoded->last);
    ASSERT_EQ(decoded->tests.size(), 3u);
    for (std::size_t i = 0; i < list.tests.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(decoded->tests[i].id, list.tests[i].id);
        EXPECT_EQ(decoded->tests[i].run_as, list.tests[i].run_as);
        EXPECT_EQ(decoded->tests[i].name, list.tests[i].name);
        EXPECT_EQ(decoded->tests[i].attempt, list.tests[i].attempt);
    }
    // Without retries of the run's own, and the other flags off.
    const auto plain = decode_run_list(payload_of(encode_run_list({1, std::nullopt, false, false, {}}), FrameKind::List));
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->retries.has_value());
    EXPECT_FALSE(plain->stop_after_failure);
    EXPECT_FALSE(plain->last);
    EXPECT_TRUE(plain->tests.empty());
}

TEST(WorkerProtocol, ABrokenListIsMalformed) {
    const std::string payload =
        payload_of(encode_run_list({2, std::nullopt, false, false, {{1, RunAs::Test, "a::b", 1}}}), FrameKind::List);
    // The cuts run from an empty payload to one byte short, so they fall inside fields as well as
    // between them. The size is printed to tell which cut got through.
    for (std::size_t size = 0; size < payload.size(); ++size) {
        EXPECT_FALSE(decode_run_list(payload.substr(0, size)).has_value()) << size;
    }
    // No thread to run on, and a kind of run that does not exist.
    EXPECT_FALSE(decode_run_list(payload_of(encode_run_list({0, std::nullopt, false, false, {}}), FrameKind::List)));
    std::string unknown_kind = payload;
    // Counted back from the end: 4 bytes of name ("a::b"), 8 of its length, 4 of attempt, then the
    // one wanted, 17 from the end. Another name length or a new field after run_as moves it.
    unknown_kind[payload.size() - (4 + 8 + 4 + 1)] = 9;  // the run_as byte, before attempt and name
    EXPECT_FALSE(decode_run_list(unknown_kind).has_value());
}

TEST(WorkerProtocol, AStartNamesItsTest) {
    EXPECT_EQ(decode_started(payload_of(encode_started(123), FrameKind::Started)), 123u);
    // Seven bytes, one short of a 64-bit id.
    EXPECT_FALSE(decode_started("1234567").has_value());
    EXPECT_EQ(payload_of(encode_list_done(), FrameKind::ListDone), "");
}

TEST(WorkerProtocol, EveryOutcomeTravelsWithItsOutputAsBytes) {
    // Sixteen bytes: "line" and its newline, a zero, a byte that is never valid in UTF-8, and nine
    // more. Output must come back by length, neither ended at the zero nor treated as text.
    const std::string output("line\n\0\xff not text", 16);
    const std::vector<TestOutcome> outcomes = {Passed{}, Failed{}, FailedWithMessage{"boom"}, Ignored{true},
                                               Benchmarked{{1.5, 1.0, 2.0}, 7}, TimeLimitExceeded{}};
    for (const TestOutcome& outcome : outcomes) {
        SCOPED_TRACE(outcome.index());
        TestCompletion completion{9, {}, outcome, Duration(1234), output};
        const auto decoded = decode_completion(payload_of(encode_completion(completion), FrameKind::Completion));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->id, 9u);
        EXPECT_EQ(decoded->outcome.index(), outcome.index());
        EXPECT_EQ(decoded->exec_time, Duration(1234));
        EXPECT_EQ(decoded->captured_output, output);
        // The descriptor is left empty, so even the Ignored outcome has no reason to carry.
        EXPECT_FALSE(decoded->skip_message.has_value());
    }
}

TEST(WorkerProtocol, ASkipKeepsItsReason) {
    TestCompletion completion{3, {}, Ignored{true}, std::nullopt, ""};
    // The reason lives in the descriptor, not in the outcome, and still has to cross although the
    // descriptor itself stays out of the frame.
    completion.desc.ignore_message = "not today";
    const auto decoded = decode_completion(payload_of(encode_completion(completion), FrameKind::Completion));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->skip_message, "not today");
    EXPECT_FALSE(decoded->exec_time.has_value());
}

TEST(WorkerProtocol, ACutPayloadIsMalformed) {
    const std::string payload =
        payload_of(encode_completion({1, {}, FailedWithMessage{"m"}, std::nullopt, "out"}), FrameKind::Completion);
    for (std::size_t size = 0; size < payload.size(); ++size) {
        EXPECT_FALSE(decode_completion(payload.substr(0, size)).has_value()) << size;
    }
}

TEST(WorkerProtocol, TheDeathFrameNamesCulpritsWithTheirOutput) {
    CaptureBuffer culprit_output;
    culprit_output.append("so far\n");
    // A test without a capture buffer must decode with empty output, not be left out of the frame.
    const EndedTest tests[] = {{"a::other", TestKind::Unit, nullptr, false},
                               {"a::culprit", TestKind::Unit, &culprit_output, true}};
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Nothing reads until this returns, so the whole frame has to fit in the pipe's own buffer; a
    // much larger one would block here.
    write_death_frame(ends[1], {"crash", "crashed with signal SIGSEGV", "still running", tests, 2, 0});
    ::close(ends[1]);
    std::string frame;
    char buffer[256];
    // read gives 0 only once the write end is closed, which is why that happens before the loop.
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) frame.append(buffer, got);
    ::close(ends[0]);
    const auto death = decode_death(payload_of(frame, FrameKind::Death));
    ASSERT_TRUE(death.has_value());
    EXPECT_EQ(death->type, "crash");
    EXPECT_EQ(death->message, "crashed with signal SIGSEGV");
    ASSERT_EQ(death->tests.size(), 2u);
    EXPECT_EQ(death->tests[0].name, "a::other");
    EXPECT_FALSE(death->tests[0].culprit);
    EXPECT_EQ(death->tests[0].output, "");
    EXPECT_EQ(death->tests[1].name, "a::culprit");
    EXPECT_TRUE(death->tests[1].culprit);
    EXPECT_EQ(death->tests[1].output, "so far\n");
}

// Frames larger than one read, between small ones, arrive whole and in order,
// however the pipe splits them.
TEST(WorkerProtocol, AReaderReturnsLargeAndSmallFramesWhole) {
    std::vector<std::string> frames;
    // With 20000 tests of more than 13 bytes each, the second frame passes 260,000 bytes and needs
    // many reads, while its small neighbours can share one.
    for (const std::size_t tests : {1, 20000, 2, 5000, 3}) {
        RunList list{2, std::nullopt, false, false, {}};
        for (std::size_t i = 0; i < tests; ++i) list.tests.push_back({i, RunAs::Test, "t" + std::to_string(i), 1});
        frames.push_back(encode_run_list(list));
    }
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Writing needs its own thread: a large frame fills the pipe, and the writer then waits until
    // the reader below drains it.
    std::thread writer([&] {
        for (const std::string& frame : frames) (void)write_all_fd(ends[1], frame);
        ::close(ends[1]);
    });
    FrameReader reader(ends[0]);
    for (const std::string& frame : frames) {
        const std::optional<Frame> read = reader.next();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->header.kind, FrameKind::List);
        EXPECT_EQ(read->payload, frame.substr(frame_header_size));
    }
    EXPECT_FALSE(reader.next());
    writer.join();
    ::close(ends[0]);
}

}  // namespace
}  // namespace orrin
