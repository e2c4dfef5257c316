/*
 * Checks that the JSON, XML attribute and CDATA escapes give fixed bytes, and that text cut into
 * capture chunks is escaped to the same bytes as the whole string. A shared set of awkward and
 * pseudo-random texts feeds the comparison, while small hand-written cases pin the exact output.
 * PieceSink stands in for the real outputs and keeps the separate writes, so a test can look at
 * the joined bytes or at how they were cut.
 */
#include "runner/test.h"

#include <random>
#include <string>
#include <vector>

#include "runner/reports/json_escape.h"
#include "runner/reports/xml_escape.h"
#include "runtime/append_only_bytes.h"

namespace reports::escapes {

using namespace orrin;

namespace {

/// Keeps every piece it is handed, to show how the escapes write.
struct PieceSink {
    std::vector<std::string> pieces;
    void text(std::string_view bytes) { pieces.emplace_back(bytes); }
    std::string joined() const {
        std::string all;
        for (const std::string& piece : pieces) all += piece;
        return all;
    }
};

// Hand-picked edge cases first, then 300 generated texts. The picked ones cover line breaks at
// either end, CDATA delimiters, control bytes and broken UTF-8.
std::vector<std::string> samples() {
    std::vector<std::string> texts = {
        "", "plain", "line\n", "\nstarts", "a\n\nb", "\r\n", "tab\there", "quote \" and \\ slash",
        "]]>", "x]]>y", "]]]>", "]]>\n", "<?xml?>", "<<??", "a]]><?b\n", "\x01\x1f\x7f", "caf\xC3\xA9",
        "\xE2\x82", "\xF0\x9F\x98\x80 emoji", "\xED\xA0\x80 surrogate", "\xC0\xAF overlong", "\xEF\xBF\xBE",
        "\xF4\x90\x80\x80", "& < > \"", std::string("nul\0byte", 8), "<![CDATA[\n", "x<![CDATA[\r\n<![CDATA[",
    };
    // The seed is fixed and mt19937's sequence is set by the standard, so a failing text comes
    // back on the next run.
    std::mt19937 random(7);
    // Length 13 takes in the twelve characters written and the literal's closing NUL, so zero
    // bytes are drawn too. The UTF-8 bytes are drawn singly, which yields many broken sequences.
    const std::string alphabet = std::string("ab]>?<\n\r\"\\\x01\x7f", 13) + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\xED\xEF\xBF";
    for (int i = 0; i < 300; ++i) {
        std::string text;
        // Lengths run from 0 to 23, so empty texts can occur here as well.
        const std::size_t length = random() % 24;
        for (std::size_t j = 0; j < length; ++j) text += alphabet[random() % alphabet.size()];
        texts.push_back(text);
    }
    return texts;
}

}  // namespace

// Captured output is read from a capture buffer's chunks: a character, a
// "]]>" or a "<?" may lie across a border, and a plain run ends at one.
ORRIN_TEST(read_capture_chunks_across_their_borders) {
    for (const std::size_t chunk : {1, 2, 3, 5}) {
        for (const std::string& text : samples()) {
            auto _ = orrin::context(orrin::debug_rendering(text) + " in chunks of " + std::to_string(chunk));
            AppendOnlyBytes bytes(chunk);
            // The last piece may be shorter, and an empty text appends nothing. With pieces of
            // two, "x]]>y" arrives as "x]", "]>", "y", which cuts the "]]>".
            for (std::size_t at = 0; at < text.size(); at += chunk) bytes.append(std::string_view(text).substr(at, chunk));
            PieceSink json, cdata;
            write_json_escaped(AppendOnlyBytes::Reader(bytes), json);
            write_xml_cdata(AppendOnlyBytes::Reader(bytes), cdata);
            // The string forms serve as the reference, so this shows agreement between the two
            // sources; the exact bytes are pinned by other tests.
            expect_eq(json.joined(), json_escape(text));
            expect_eq(cdata.joined(), xml_cdata(text));
        }
    }
    return {};
}

ORRIN_TEST(copy_plain_text_whole) {
    const std::string line = "the quick brown fox: 42 + 7 = 49, (twice) {done}";
    PieceSink json, attribute, cdata;
    write_json_escaped(TextSource(line), json);
    write_xml_attribute_text(TextSource(line), attribute);
    write_xml_cdata(TextSource(line), cdata);
    // Pieces are compared, not the joined text: copying byte by byte would join to the same line
    // but fail here.
    expect_eq(json.pieces, std::vector<std::string>{line});
    expect_eq(attribute.pieces, std::vector<std::string>{line});
    expect_eq(cdata.pieces, (std::vector<std::string>{"<![CDATA[", line, "]]>"}));
    return {};
}

ORRIN_TEST(empty_output_is_one_empty_section) {
    expect_eq(xml_cdata(""), "<![CDATA[]]>");
    // A line break stands outside the sections as a character reference, which leaves an empty
    // section on each side.
    expect_eq(xml_cdata("\n"), "<![CDATA[]]>&#xA;<![CDATA[]]>");
    return {};
}

// Empty sections are removed from the text as split, where the output's own
// "<![CDATA[" before a line break makes one too; the abnormal end must give
// the same bytes read from capture chunks.
ORRIN_TEST(output_that_opens_a_section_before_a_break) {
    struct Row {
        std::string input;
        std::string expected;
    };
    // In the first row the split gives "a<![CDATA[" followed by "]]>&#xA;<![CDATA[b". The input's
    // own opening and that "]]>" form an empty section, which goes. In the last row the x stands
    // between them, so both stay.
    const Row rows[] = {
        {"a<![CDATA[\nb", "<![CDATA[a&#xA;<![CDATA[b]]>"},
        {"\n<![CDATA[\r", "<![CDATA[]]>&#xA;<![CDATA[&#xD;<![CDATA[]]>"},
        {"<![CDATA[\n\n", "<![CDATA[&#xA;&#xA;<![CDATA[]]>"},
        {"<![CDATA[x\n", "<![CDATA[<![CDATA[x]]>&#xA;<![CDATA[]]>"},
    };
    for (const Row& row : rows) {
        auto _ = orrin::context(orrin::debug_rendering(row.input));
        expect_eq(xml_cdata(row.input), row.expected);
        AppendOnlyBytes bytes(2);
        for (const char c : row.input) bytes.append(std::string_view(&c, 1));
        PieceSink chunked;
        write_xml_cdata(AppendOnlyBytes::Reader(bytes), chunked);
        expect_eq(chunked.joined(), row.expected);
    }
    return {};
}

}  // namespace reports::escapes
