/*
 * Checks the chunked byte store through its three ways of reading: the copy, the byte-wise peek
 * and the contiguous piece. Small first chunks force the appends over chunk borders, and the last
 * test reads while another thread appends.
 */
#include "runtime/append_only_bytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace orrin {
namespace {

std::string read_by_bytes(const AppendOnlyBytes& bytes) {
    std::string text;
    AppendOnlyBytes::Reader reader(bytes);
    unsigned char byte = 0;
    while (reader.peek(0, byte)) {
        text += static_cast<char>(byte);
        reader.advance(1);
    }
    return text;
}

TEST(AppendOnlyBytesTest, KeepsEveryByteAcrossChunkBorders) {
    struct Row {
        std::size_t first_chunk;
        std::vector<std::string> appends;
    };
    // The rows cover an empty append, one append larger than the doubled size, a large first chunk
    // that overflows (4096 bytes, then the other 5904 in a chunk of 8192) and no append at all.
    const std::vector<Row> rows = {
        {1, {"a", "bc", "", "defgh"}},
        {3, {"abcdefghijklmnopqrstuvwxyz"}},
        {4096, {std::string(10000, 'x'), "end"}},
        {2, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.first_chunk);
        AppendOnlyBytes bytes(row.first_chunk);
        std::string expected;
        for (const std::string& piece : row.appends) {
            bytes.append(piece);
            expected += piece;
        }
        EXPECT_EQ(bytes.committed(), expected.size());
        EXPECT_EQ(bytes.copy(), expected);
        EXPECT_EQ(read_by_bytes(bytes), expected);
    }
}

// The chunks hold "ab" and "cde". From 'b', two places ahead is offset 3, which becomes offset 1
// in the second chunk: 'd'. Four bytes are left, so a distance of 4 is past the end.
TEST(AppendOnlyBytesTest, PeekLooksAheadIntoTheNextChunk) {
    AppendOnlyBytes bytes(2);
    bytes.append("abcde");
    AppendOnlyBytes::Reader reader(bytes);
    reader.advance(1);
    unsigned char byte = 0;
    ASSERT_TRUE(reader.peek(2, byte));
    EXPECT_EQ(byte, 'd');
    EXPECT_EQ(reader.piece(), "b");
    EXPECT_FALSE(reader.peek(4, byte));
}

TEST(AppendOnlyBytesTest, AReaderSeesOnlyWhatWasCommittedWhenItWasMade) {
    AppendOnlyBytes bytes(4);
    bytes.append("abc");
    AppendOnlyBytes::Reader reader(bytes);
    // The 'd' lands in the free last byte of the reader's own chunk, so piece() has to stop at the
    // reader's length and not at the chunk's capacity.
    bytes.append("defgh");
    std::string seen;
    for (; !reader.at_end(); reader.advance(reader.piece().size())) seen += reader.piece();
    EXPECT_EQ(seen, "abc");
}

// Under ThreadSanitizer this shows that reading while another thread appends
// needs no lock.
TEST(AppendOnlyBytesTest, ReadersRunAlongsideTheWriter) {
    AppendOnlyBytes bytes(8);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) bytes.append("0123456789");
        done = true;
    });
    while (!done) {
        const std::string seen = read_by_bytes(bytes);
        // The length is published once per append of ten bytes, so a reader never sees part of
        // one, even where it crosses a chunk border.
        ASSERT_EQ(seen.size() % 10, 0u);
        if (!seen.empty()) {
            EXPECT_EQ(seen.substr(seen.size() - 10), "0123456789");
        }
    }
    writer.join();
    EXPECT_EQ(bytes.committed(), 20000u);
}

}  // namespace
}  // namespace orrin
