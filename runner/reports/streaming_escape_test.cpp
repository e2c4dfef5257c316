/*
 * Holds the streaming escapes to the output of the string-returning ones in the report headers.
 * Both tests run over the same list of fixed and generated texts, first from a plain string and
 * then from an AppendOnlyBytes filled byte by byte. A mismatch names the text through
 * SCOPED_TRACE.
 */
#include "runner/reports/streaming_escape.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runner/reports/json_report.h"
#include "runner/reports/junit_report.h"
#include "runtime/append_only_bytes.h"

namespace orrin {
namespace {

struct StringSink {
    std::string text_;
    void text(std::string_view bytes) { text_ += bytes; }
};

std::vector<std::string> samples() {
    std::vector<std::string> texts = {
        "", "plain", "line\n", "\nstarts", "a\n\nb", "\r\n", "tab\there", "quote \" and \\ slash",
        "]]>", "x]]>y", "]]]>", "]]>\n", "<?xml?>", "<<??", "a]]><?b\n", "\x01\x1f\x7f", "caf\xC3\xA9",
        "\xE2\x82", "\xF0\x9F\x98\x80 emoji", "\xED\xA0\x80 surrogate", "\xC0\xAF overlong", "\xEF\xBF\xBE",
        "\xF4\x90\x80\x80", "& < > \"", std::string("nul\0byte", 8),
    };
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // Length 13 takes the twelve characters and the literal's closing NUL. The bytes of the
    // multi-byte characters are drawn singly, so valid, cut and misplaced sequences all can occur.
    const std::string alphabet = std::string("ab]>?<\n\r\"\\\x01\x7f", 13) + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\xED\xEF\xBF";
    for (int i = 0; i < 300; ++i) {
        std::string text;
        const std::size_t length = random() % 24;
        for (std::size_t j = 0; j < length; ++j) text += alphabet[random() % alphabet.size()];
        texts.push_back(text);
    }
    return texts;
}

TEST(StreamingEscapeTest, GivesTheSameTextAsTheReports) {
    for (const std::string& text : samples()) {
        SCOPED_TRACE(::testing::PrintToString(text));
        StringSink json, attribute, cdata;
        stream_json_escaped(TextSource(text), json);
        stream_xml_attribute_text(TextSource(text), attribute);
        stream_xml_cdata(TextSource(text), cdata);
        EXPECT_EQ(json.text_, json_escape(text));
        EXPECT_EQ(attribute.text_, xml_attribute_text(text));
        EXPECT_EQ(cdata.text_, xml_cdata(text));
    }
}

TEST(StreamingEscapeTest, ReadsCaptureChunksAcrossTheirBorders) {
    for (const std::string& text : samples()) {
        SCOPED_TRACE(::testing::PrintToString(text));
        AppendOnlyBytes bytes(1);
        // Appending single bytes lets multi-byte characters and "]]>" arrive in pieces, which the
        // reader's look-ahead must join again.
        for (const char c : text) bytes.append(std::string_view(&c, 1));
        StringSink json, cdata;
        stream_json_escaped(AppendOnlyBytes::Reader(bytes), json);
        stream_xml_cdata(AppendOnlyBytes::Reader(bytes), cdata);
        EXPECT_EQ(json.text_, json_escape(text));
        EXPECT_EQ(cdata.text_, xml_cdata(text));
    }
}

}  // namespace
}  // namespace orrin
