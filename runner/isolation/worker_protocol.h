#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../records/run_end.h"
#include "../records/run_records.h"
#include "../selection/selection.h"

// The frames between a supervisor and its worker, over two pipes. Every frame
// is its payload's length (4 bytes), its kind (1 byte), then the payload:
// numbers in the machine's own order (both ends are the same executable),
// texts and captured output as a length then arbitrary bytes. A frame cut off
// by the end of the pipe is the worker's death, never a frame.

namespace orrin {

enum class FrameKind : std::uint8_t {
    /// Worker: initialised, ready for requests (it got past static initialisers).
    Hello = 'H',
    /// Supervisor: run the test named, under its id, as selection decided (fork server).
    Run = 'R',
    /// Supervisor: run these tests as a run in one process does (restart's worker).
    List = 'L',
    /// Worker: an attempt of a listed test began.
    Started = 'S',
    /// Worker: the list is done; the next request may come.
    ListDone = 'Z',
    /// Worker: a finished test.
    Completion = 'C',
    /// Worker, from the path that ends it abnormally: the culprits and the output so far.
    Death = 'D',
    /// Fork server: the process of one test ended without its completion.
    Ended = 'E',
};

constexpr std::size_t frame_header_size = 5;
/// Longer frames are a broken worker, not a result.
constexpr std::uint32_t longest_frame = std::uint32_t{1} << 31;

struct RunRequest {
    std::uint64_t id = 0;
    RunAs run_as = RunAs::Test;
    std::string name;
    /// In a list: the attempt the test begins with (from 1).
    std::uint32_t attempt = 1;
};

/// A list of tests for a worker to run, with what it decides by.
struct RunList {
    std::uint64_t concurrency = 1;
    std::optional<std::uint32_t> retries;
    bool stop_after_failure = false;
    /// The worker ends after this list.
    bool last = false;
    std::vector<RunRequest> tests;
};

/// A test named by a death frame.
struct DeadTest {
    std::string name;
    bool culprit = false;
    std::string output;
};

struct Death {
    std::string type;
    std::string message;
    std::vector<DeadTest> tests;
};

std::string encode_hello();
std::string encode_run_request(const RunRequest& request);
std::string encode_run_list(const RunList& list);
std::string encode_started(std::uint64_t id);
std::string encode_list_done();
/// The descriptor stays out: the supervisor has its own. `note_written`: the
/// process has written the stop report's note line (see stop_note.h).
std::string encode_completion(const TestCompletion& completion, bool note_written = false);

std::optional<RunRequest> decode_run_request(std::string_view payload);
std::optional<RunList> decode_run_list(std::string_view payload);
std::optional<std::uint64_t> decode_started(std::string_view payload);
/// The completion of `test` the payload describes (its descriptor from `test`,
/// with the reason of a skip); nothing when the payload is malformed.
struct DecodedCompletion {
    std::uint64_t id = 0;
    TestOutcome outcome;
    std::optional<Duration> exec_time;
    std::optional<std::string> skip_message;
    std::string captured_output;
    bool note_written = false;
};
std::optional<DecodedCompletion> decode_completion(std::string_view payload);
std::optional<Death> decode_death(std::string_view payload);

/// A test whose own process ended before it completed: why, and its output so far.
struct EndedTestProcess {
    std::uint64_t id = 0;
    std::string cause;
    std::string output;
};
std::string encode_ended(const EndedTestProcess& ended);
std::optional<EndedTestProcess> decode_ended(std::string_view payload);

/// Writes a death frame for `end` to `fd` with write(2) alone: for a signal handler.
void write_death_frame(int fd, const RunEnd& end) noexcept;

/// The length and kind of a frame's header.
struct FrameHeader {
    std::uint32_t length = 0;
    FrameKind kind = FrameKind::Hello;
};
FrameHeader decode_frame_header(const char (&bytes)[frame_header_size]);

struct Frame {
    FrameHeader header;
    std::string payload;
};

/// Reads the frames of a pipe in large pieces: one read(2) brings many small
/// frames, where reading each header and payload apart would cost two.
class FrameReader {
public:
    explicit FrameReader(int fd = -1) : fd_(fd) {}
    /// The next whole frame; nothing at the end of the pipe, on an error, or
    /// when the pipe ends inside a frame (the writer died mid-message).
    std::optional<Frame> next();
    /// A whole frame is buffered: next() needs no read.
    bool has_frame() const;
    int fd() const { return fd_; }

private:
    int fd_;
    std::string buffer_;
    std::size_t start_ = 0;
};

}  // namespace orrin
