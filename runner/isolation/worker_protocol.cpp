/*
 * Turns the messages between a supervisor and its worker into frames of bytes and back. A frame is
 * a length, a kind byte and a payload. The encoders build theirs in memory with FrameBuilder, and
 * the payload decoders take them apart with PayloadReader in the same field order and widths,
 * giving nullopt unless the payload fits exactly. The death frame is the exception:
 * write_death_frame streams it straight to a descriptor. On the receiving side FrameReader gathers
 * bytes in buffer_, with start_ marking the first one not taken yet, and next hands out one whole
 * frame per call.
 */
#include "runner/isolation/worker_protocol.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <variant>

#include "runtime/append_only_bytes.h"
#include "runtime/capture.h"
#include "runtime/signal_safe_output.h"
#include "runtime/worker_process.h"

namespace orrin {
namespace {

/// A frame put together in memory, its header filled in at the end.
class FrameBuilder {
public:
    // The header's room is reserved as zero bytes first, so that fields can be appended behind it;
    // the kind goes to byte 4, after the four bytes of the length.
    explicit FrameBuilder(FrameKind kind) : bytes_(frame_header_size, '\0') {
        bytes_[4] = static_cast<char>(kind);
    }
    // Appends the value's bytes as they lie in memory. Neither width nor byte order is recorded,
    // so the decoder must read the very type that was passed here: a changed argument type changes
    // the format.
    template <class Number>
    FrameBuilder& number(Number value) {
        static_assert(std::is_trivially_copyable_v<Number>);
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
        return *this;
    }
    // A text is its size in eight bytes and then its characters, without a terminator: "abc" takes
    // 11 bytes. It may therefore hold zero bytes and line breaks.
    FrameBuilder& text(std::string_view text) {
        number(static_cast<std::uint64_t>(text.size()));
        bytes_.append(text);
        return *this;
    }
    // The length counts the payload alone, not the header. The bytes are moved out, so a builder
    // can be finished once.
    std::string finish() {
        const auto length = static_cast<std::uint32_t>(bytes_.size() - frame_header_size);
        std::memcpy(bytes_.data(), &length, sizeof length);
        return std::move(bytes_);
    }

private:
    std::string bytes_;
};

/// Reads a payload field by field; any field past its end makes it malformed.
class PayloadReader {
public:
    explicit PayloadReader(std::string_view payload) : rest_(payload) {}
    // A field that does not fit yields zero and consumes nothing. failed_ is never reset, so a
    // smaller field that still fits afterwards cannot make the payload pass as complete. Decoders
    // can thus read all fields first and check once at the end.
    template <class Number>
    Number number() {
        Number value{};
        if (rest_.size() < sizeof value) {
            failed_ = true;
            return value;
        }
        std::memcpy(&value, rest_.data(), sizeof value);
        rest_.remove_prefix(sizeof value);
        return value;
    }
    std::string text() {
        const auto size = number<std::uint64_t>();
        // The size comes from the payload itself, so it is compared with what is left before a
        // string of that size is made.
        if (failed_ || rest_.size() < size) {
            failed_ = true;
            return {};
        }
        std::string value(rest_.substr(0, size));
        rest_.remove_prefix(size);
        return value;
    }
    /// Every field was there, and nothing more.
    bool complete() const { return !failed_ && rest_.empty(); }
    bool failed() const { return failed_; }

private:
    std::string_view rest_;
    bool failed_ = false;
};

// One byte on the wire, written by encode_completion and read back by decode_completion. The
// enumerators' values are the format.
enum class OutcomeKind : std::uint8_t { Passed, Failed, FailedWithMessage, Ignored, Benchmarked, TimeLimitExceeded };

/// The bytes of a number, for the death frame's writes.
template <class Number>
std::string_view bytes_of(const Number& value) {
    // The view points at `value` itself, which must outlive it.
    return {reinterpret_cast<const char*>(&value), sizeof value};
}

// Counts by walking the committed pieces, without copying them; a test without a capture buffer
// counts as zero bytes.
std::uint64_t output_size(const CaptureBuffer* output) {
    if (output == nullptr) return 0;
    std::uint64_t size = 0;
    for (AppendOnlyBytes::Reader reader(output->committed_bytes()); !reader.at_end();) {
        const std::size_t piece = reader.piece().size();
        size += piece;
        reader.advance(piece);
    }
    return size;
}

}  // namespace

std::string encode_hello() { return FrameBuilder(FrameKind::Hello).finish(); }

std::string encode_run_request(const RunRequest& request) {
    return FrameBuilder(FrameKind::Run)
        .number(request.id)
        .number(static_cast<std::uint8_t>(request.run_as))
        .text(request.name)
        .finish();
}

std::optional<RunRequest> decode_run_request(std::string_view payload) {
    PayloadReader reader(payload);
    RunRequest request;
    request.id = reader.number<std::uint64_t>();
    const auto run_as = reader.number<std::uint8_t>();
    request.name = reader.text();
    // Checked before the cast, so that only a known RunAs comes out. The bound is the last value
    // accepted: an enumerator placed after Benchmark would be refused here and in decode_run_list
    // until it is raised.
    if (!reader.complete() || run_as > static_cast<std::uint8_t>(RunAs::Benchmark)) return std::nullopt;
    request.run_as = static_cast<RunAs>(run_as);
    return request;
}

std::string encode_run_list(const RunList& list) {
    FrameBuilder frame(FrameKind::List);
    // The retries take two fields, whether they are set and how many, so that "not set" differs
    // from zero. The number is written in both cases, which keeps the fields behind it at the same
    // place.
    frame.number(list.concurrency)
        .number(static_cast<std::uint8_t>(list.retries.has_value()))
        .number(list.retries.value_or(0))
        .number(static_cast<std::uint8_t>(list.stop_after_failure))
        .number(static_cast<std::uint8_t>(list.last))
        .number(static_cast<std::uint64_t>(list.tests.size()));
    for (const RunRequest& test : list.tests) {
        frame.number(test.id).number(static_cast<std::uint8_t>(test.run_as)).number(test.attempt).text(test.name);
    }
    return frame.finish();
}

std::optional<RunList> decode_run_list(std::string_view payload) {
    PayloadReader reader(payload);
    RunList list;
    list.concurrency = reader.number<std::uint64_t>();
    const bool has_retries = reader.number<std::uint8_t>() != 0;
    const auto retries = reader.number<std::uint32_t>();
    if (has_retries) list.retries = retries;
    list.stop_after_failure = reader.number<std::uint8_t>() != 0;
    list.last = reader.number<std::uint8_t>() != 0;
    const auto count = reader.number<std::uint64_t>();
    // Every entry takes at least 21 bytes: a count beyond that is malformed, not reserved.
    list.tests.reserve(std::min<std::uint64_t>(count, payload.size() / 21));
    // Stops at the first missing field, so a huge count does not keep the loop going past the end
    // of the payload.
    for (std::uint64_t i = 0; i < count && !reader.failed(); ++i) {
        RunRequest test;
        test.id = reader.number<std::uint64_t>();
        const auto run_as = reader.number<std::uint8_t>();
        test.attempt = reader.number<std::uint32_t>();
        test.name = reader.text();
        if (run_as > static_cast<std::uint8_t>(RunAs::Benchmark)) return std::nullopt;
        test.run_as = static_cast<RunAs>(run_as);
        list.tests.push_back(std::move(test));
    }
    // A concurrency of zero is refused because run_list in the worker would start nothing with it
    // and still report the list as done.
    if (!reader.complete() || list.tests.size() != count || list.concurrency == 0) return std::nullopt;
    return list;
}

std::string encode_started(std::uint64_t id) { return FrameBuilder(FrameKind::Started).number(id).finish(); }

std::optional<std::uint64_t> decode_started(std::string_view payload) {
    PayloadReader reader(payload);
    const auto id = reader.number<std::uint64_t>();
    if (!reader.complete()) return std::nullopt;
    return id;
}

std::string encode_list_done() { return FrameBuilder(FrameKind::ListDone).finish(); }

// Of the test's description only a skip's message is sent; the id tells the receiver which test is
// meant.
std::string encode_completion(const TestCompletion& completion, bool note_written) {
    FrameBuilder frame(FrameKind::Completion);
    frame.number(completion.id);
    // Each outcome writes its kind and then its own fields, which decode_completion reads in the
    // matching case. The final else takes whatever alternative is left, so a new outcome needs a
    // branch of its own before it, and a case there.
    std::visit(
        [&](const auto& outcome) {
            using Outcome = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<Outcome, Passed>) {
                frame.number(OutcomeKind::Passed);
            } else if constexpr (std::is_same_v<Outcome, Failed>) {
                frame.number(OutcomeKind::Failed);
            } else if constexpr (std::is_same_v<Outcome, FailedWithMessage>) {
                frame.number(OutcomeKind::FailedWithMessage).text(outcome.message);
            } else if constexpr (std::is_same_v<Outcome, Ignored>) {
                frame.number(OutcomeKind::Ignored).number(static_cast<std::uint8_t>(outcome.while_running));
            } else if constexpr (std::is_same_v<Outcome, Benchmarked>) {
                frame.number(OutcomeKind::Benchmarked)
                    .number(outcome.samples.median)
                    .number(outcome.samples.min)
                    .number(outcome.samples.max)
                    .number(outcome.mib_per_second);
            } else {
                frame.number(OutcomeKind::TimeLimitExceeded);
            }
        },
        completion.outcome);
    // The flag tells a test without a time from one that took zero; the count is written either
    // way.
    frame.number(static_cast<std::uint8_t>(completion.exec_time.has_value()));
    frame.number(static_cast<std::int64_t>(completion.exec_time ? completion.exec_time->count() : 0));
    // A skip's reason travels in the descriptor's ignore message.
    const bool skipped = std::holds_alternative<Ignored>(completion.outcome) && completion.desc.ignore_message;
    // The flag keeps a skip with an empty reason apart from one without a reason, as both send an
    // empty text.
    frame.number(static_cast<std::uint8_t>(skipped));
    frame.text(skipped ? std::string_view(*completion.desc.ignore_message) : std::string_view());
    frame.text(completion.captured_output);
    frame.number(static_cast<std::uint8_t>(note_written));
    return frame.finish();
}

std::optional<DecodedCompletion> decode_completion(std::string_view payload) {
    PayloadReader reader(payload);
    DecodedCompletion completion;
    completion.id = reader.number<std::uint64_t>();
    // In a payload that ends before this byte the kind reads as zero, which is Passed. Such a
    // completion does not get out: the failed read makes the check of complete() at the end refuse
    // it.
    switch (reader.number<OutcomeKind>()) {
        case OutcomeKind::Passed: completion.outcome = Passed{}; break;
        case OutcomeKind::Failed: completion.outcome = Failed{}; break;
        case OutcomeKind::FailedWithMessage: completion.outcome = FailedWithMessage{reader.text()}; break;
        case OutcomeKind::Ignored: completion.outcome = Ignored{reader.number<std::uint8_t>() != 0}; break;
        case OutcomeKind::Benchmarked: {
            Benchmarked measured;
            measured.samples.median = reader.number<double>();
            measured.samples.min = reader.number<double>();
            measured.samples.max = reader.number<double>();
            measured.mib_per_second = reader.number<std::uint64_t>();
            completion.outcome = measured;
            break;
        }
        case OutcomeKind::TimeLimitExceeded: completion.outcome = TimeLimitExceeded{}; break;
        default: return std::nullopt;
    }
    const bool timed = reader.number<std::uint8_t>() != 0;
    const auto nanoseconds = reader.number<std::int64_t>();
    if (timed) completion.exec_time = Duration(nanoseconds);
    const bool skipped = reader.number<std::uint8_t>() != 0;
    // Read even when there was no skip, since the encoder writes the text in both cases and the
    // output follows it.
    std::string skip_message = reader.text();
    if (skipped) completion.skip_message = std::move(skip_message);
    completion.captured_output = reader.text();
    completion.note_written = reader.number<std::uint8_t>() != 0;
    if (!reader.complete()) return std::nullopt;
    return completion;
}

// Reads what write_death_frame writes, so the two must change together.
std::optional<Death> decode_death(std::string_view payload) {
    PayloadReader reader(payload);
    Death death;
    death.type = reader.text();
    death.message = reader.text();
    const auto count = reader.number<std::uint64_t>();
    // Nothing is reserved for the count, and the loop ends at the first missing field. An entry
    // cut short is still added, but then complete() is false and the whole frame is refused.
    for (std::uint64_t i = 0; i < count && !reader.failed(); ++i) {
        DeadTest test;
        test.culprit = reader.number<std::uint8_t>() != 0;
        test.name = reader.text();
        test.output = reader.text();
        death.tests.push_back(std::move(test));
    }
    if (!reader.complete() || death.tests.size() != count) return std::nullopt;
    return death;
}

std::string encode_ended(const EndedTestProcess& ended) {
    return FrameBuilder(FrameKind::Ended).number(ended.id).text(ended.cause).text(ended.output).finish();
}

std::optional<EndedTestProcess> decode_ended(std::string_view payload) {
    PayloadReader reader(payload);
    EndedTestProcess ended;
    ended.id = reader.number<std::uint64_t>();
    ended.cause = reader.text();
    ended.output = reader.text();
    if (!reader.complete()) return std::nullopt;
    return ended;
}

// Writes by hand the layout that decode_death reads: type, message, number of tests, then for each
// test the culprit byte, the name and the output. FrameBuilder is no help here, as its string
// allocates.
void write_death_frame(int fd, const RunEnd& end) noexcept {
    // Sized first, then written piece by piece: no memory is allocated.
    const auto text_size = [](std::string_view text) { return sizeof(std::uint64_t) + text.size(); };
    // Each text counts eight bytes for its size besides its characters. A type of 1 byte and a
    // message of 2 give 9 + 10, and the number of tests adds 8: 27. A test with a name of 1 byte
    // and 3 bytes of output adds 1 + 9 + 8 + 3 = 21, which makes 48.
    std::uint64_t length = text_size(end.culprit_type) + text_size(end.culprit_message) + sizeof(std::uint64_t);
    for (std::size_t i = 0; i < end.count; ++i) {
        length += 1 + text_size(end.tests[i].name) + sizeof(std::uint64_t) + output_size(end.tests[i].output);
    }
    const auto frame_length = static_cast<std::uint32_t>(length);
    const char kind = static_cast<char>(FrameKind::Death);
    // The header in the order FrameBuilder gives it: four bytes of length, then the kind.
    write_all_signal_safe(fd, bytes_of(frame_length));
    write_all_signal_safe(fd, {&kind, 1});
    const auto write_text = [&](std::string_view text) {
        const auto size = static_cast<std::uint64_t>(text.size());
        write_all_signal_safe(fd, bytes_of(size));
        write_all_signal_safe(fd, text);
    };
    write_text(end.culprit_type);
    write_text(end.culprit_message);
    const auto count = static_cast<std::uint64_t>(end.count);
    write_all_signal_safe(fd, bytes_of(count));
    for (std::size_t i = 0; i < end.count; ++i) {
        const EndedTest& test = end.tests[i];
        const char culprit = test.culprit ? 1 : 0;
        write_all_signal_safe(fd, {&culprit, 1});
        write_text(test.name);
        // The size was taken from the same committed bytes: a reader sees those made when it was.
        std::uint64_t left = output_size(test.output);
        write_all_signal_safe(fd, bytes_of(left));
        // The size of zero is already written, so the reader finds an empty output for this test.
        if (test.output == nullptr) continue;
        for (AppendOnlyBytes::Reader reader(test.output->committed_bytes()); !reader.at_end() && left > 0;) {
            std::string_view piece = reader.piece();
            if (piece.size() > left) piece = piece.substr(0, left);
            write_all_signal_safe(fd, piece);
            left -= piece.size();
            reader.advance(piece.size());
        }
        // Output that grew between the two walks is cut; output that shrank cannot be.
        while (left > 0) {
            const char filler = '\n';
            write_all_signal_safe(fd, {&filler, 1});
            --left;
        }
    }
}

// The kind is cast without a check, so a caller must compare it with those it expects, as
// run_worker does. The length is copied out because the bytes need not be aligned for a 32-bit
// number.
FrameHeader decode_frame_header(const char (&bytes)[frame_header_size]) {
    FrameHeader header;
    std::memcpy(&header.length, bytes, sizeof header.length);
    header.kind = static_cast<FrameKind>(bytes[4]);
    return header;
}

// Looks only at the bytes from start_ on; those before it belong to frames already handed out. The
// header is checked first, so the subtraction below cannot wrap around.
bool FrameReader::has_frame() const {
    const std::size_t buffered = buffer_.size() - start_;
    if (buffered < frame_header_size) return false;
    std::uint32_t length = 0;
    std::memcpy(&length, buffer_.data() + start_, sizeof length);
    return buffered - frame_header_size >= length;
}

// Gives nullopt at the end of the stream, after a failed read and for a length that is too large,
// without telling them apart. A frame cut off by the writer's end is not handed out in part.
std::optional<Frame> FrameReader::next() {
    constexpr std::size_t piece_size = 65536;
    while (!has_frame()) {
        // Stays zero until the header is there, since the size of the frame is unknown before
        // that.
        std::size_t frame_size = 0;
        if (buffer_.size() - start_ >= frame_header_size) {
            std::uint32_t length = 0;
            std::memcpy(&length, buffer_.data() + start_, sizeof length);
            // Refused before any room is reserved for it.
            if (length >= longest_frame) return std::nullopt;
            frame_size = frame_header_size + length;
        }
        // Frames already taken are dropped only when more bytes are needed. Several small frames
        // that came in one read are handed out by moving start_, without shifting the rest each
        // time.
        if (start_ > 0) {
            buffer_.erase(0, start_);
            start_ = 0;
        }
        // Room for the whole frame at once: a large one (a list) is not copied
        // again and again as the buffer grows, each copy onto fresh pages.
        if (frame_size > buffer_.capacity()) buffer_.reserve(frame_size);
        char piece[piece_size];
        const std::int64_t got = read_some(fd_, piece, sizeof piece);
        if (got <= 0) return std::nullopt;
        // One read may bring a part of a frame or several at once; the loop goes on until the
        // first is whole, and what follows it stays for later calls.
        buffer_.append(piece, static_cast<std::size_t>(got));
    }
    char header_bytes[frame_header_size];
    buffer_.copy(header_bytes, frame_header_size, start_);
    Frame frame{decode_frame_header(header_bytes), {}};
    const std::size_t frame_size = frame_header_size + frame.header.length;
    // The buffer can be given away only if it holds nothing else. A frame of up to 65536 bytes,
    // header included, is copied instead, and the buffer keeps its memory for the next reads.
    if (start_ == 0 && buffer_.size() == frame_size && frame_size > piece_size) {
        // A large frame alone in the buffer becomes the payload without a copy.
        frame.payload = std::move(buffer_);
        frame.payload.erase(0, frame_header_size);
        // A moved-from string may hold anything, so it is emptied before it is used again; start_
        // is already zero here.
        buffer_.clear();
        return frame;
    }
    frame.payload.assign(buffer_, start_ + frame_header_size, frame.header.length);
    start_ += frame_size;
    // With every frame taken, the next read starts at the front again and has nothing to shift.
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return frame;
}

}  // namespace orrin
