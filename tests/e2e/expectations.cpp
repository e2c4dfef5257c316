/*
 * Runs a program and compares what it printed with a written expectation, and gives the end-to-end
 * tests the text and file helpers they need around that. The two sides meet halfway: the program's
 * output loses what varies between runs through normalise, while the expectation has its
 * placeholders filled in from a source file by expand_positions. Other helpers build escaped JSON
 * and CDATA texts, or pass a report through jq or xmllint by way of files in one temporary folder
 * per process.
 */
#include "tests/e2e/expectations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace orrin::e2e {
namespace {

std::string replace_all(std::string text, const std::regex& pattern, const char* replacement) {
    return std::regex_replace(text, pattern, replacement);
}

std::string source_file_path(std::string_view source) {
    if (source.starts_with('/')) return std::string(source);
    return std::string(ORRIN_E2E_SOURCE_DIR) + "/" + std::string(source);
}

// Element i is line i + 1 of the text. A final line feed adds no empty element, and an empty text
// gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

}  // namespace

Env preview() { return {{"ORRIN_PREVIEW_FEATURES", "1"}}; }

// Each pattern spells out the format it accepts, such as two decimals for the run time and three
// for a test's time, so a figure printed in another format stays in the text and the comparison
// fails. The line number of a location is kept, since expectations look it up: `panicked at
// a.cpp:12:5:` becomes `panicked at a.cpp:12:COL:`.
std::string normalise(std::string text) {
    static const std::regex run_time(R"(finished in [0-9]+\.[0-9]{2}s)");
    static const std::regex test_time(R"(<[0-9]+\.[0-9]{3}s>)");
    static const std::regex exec_time(R"("exec_time": [0-9]+(\.[0-9]+)?)");
    static const std::regex thread_id(R"(' \([0-9]+\) panicked at )");
    static const std::regex column(R"((panicked at [^\n]*:[0-9]+):[0-9]+:\n)");
    // The same inside a JSON text, where the line feed is written \n.
    static const std::regex json_column(R"((panicked at [^\n\\"]*:[0-9]+):[0-9]+:\\n)");
    // The figure must fill at least 14 characters, padding included, so a narrower column is left
    // unreplaced. The throughput part is optional and dropped, which gives one text with or
    // without it.
    static const std::regex bench_summary(R"(bench: [ 0-9,.]{14,} ns/iter \(\+/- [0-9,.]+\)( = [0-9]+ MB/s)?)");
    static const std::regex bench_json(
        R"("median": [0-9]+(\.[0-9]+)?, "deviation": [0-9]+(\.[0-9]+)?(, "mib_per_second": [0-9]+)?)");
    text = replace_all(std::move(text), run_time, "finished in S.SSs");
    text = replace_all(std::move(text), test_time, "<S.SSSs>");
    text = replace_all(std::move(text), exec_time, "\"exec_time\": SECS");
    text = replace_all(std::move(text), thread_id, "' (TID) panicked at ");
    text = replace_all(std::move(text), column, "$1:COL:\n");
    text = replace_all(std::move(text), json_column, "$1:COL:\\n");
    text = replace_all(std::move(text), bench_summary, "bench: MEDIAN ns/iter (+/- SPREAD)");
    text = replace_all(std::move(text), bench_json, "\"median\": N, \"deviation\": N");
    return text;
}

std::string normalise_junit_times(std::string text) {
    static const std::regex time(R"( time="[0-9]+(\.[0-9]+)?")");
    return replace_all(normalise(std::move(text)), time, " time=\"SECS\"");
}

// The second pattern takes text that normalise has already been through, so this works before or
// after it; `<unknown location>` matches neither and stays.
std::string normalise_stop_location(std::string text) {
    static const std::regex location(R"(panicked at [^\n]*:[0-9]+:[0-9]+:\n)");
    static const std::regex normalised(R"(panicked at [^\n]*:[0-9]+:COL:\n)");
    text = replace_all(std::move(text), location, "panicked at <location>:\n");
    return replace_all(std::move(text), normalised, "panicked at <location>:\n");
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

std::optional<std::pair<std::size_t, std::size_t>> declared_position(std::string_view source,
                                                                       std::string_view name) {
    auto text = read_file(source_file_path(source));
    if (!text) return std::nullopt;
    auto lines = lines_of(*text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // The name must stand right after the parenthesis and end at `)` or `,`, so looking for
        // `adds` passes over `ORRIN_TEST(adds_more)`. In `ORRIN_TEST(adds)` at the start of a line
        // the name has index 11, giving column 12.
        for (auto at = line.find(name); at != std::string::npos; at = line.find(name, at + 1)) {
            bool after_paren = at > 0 && line[at - 1] == '(';
            std::size_t end = at + name.size();
            bool name_ends = end < line.size() && (line[end] == ')' || line[end] == ',');
            bool after_macro = after_paren && line.substr(0, at).find("TEST(") != std::string::npos;
            bool after_bench = after_paren && line.substr(0, at).find("BENCH(") != std::string::npos;
            if (name_ends && (after_macro || after_bench)) return std::pair{i + 1, at + 1};
        }
    }
    return std::nullopt;
}

std::string expand_positions(std::string text, std::string_view source) {
    // A file that cannot be read gives no lines, so each `{line:...}` turns into a `<no line with
    // ...>` text and the comparison shows which marker was sought.
    auto contents = read_file(source_file_path(source));
    auto lines = contents ? lines_of(*contents) : std::vector<std::string>{};
    for (auto open = text.find("{line:"); open != std::string::npos; open = text.find("{line:", open)) {
        auto close = text.find('}', open);
        // 6 is the length of `{line:`. The marker runs to the first `}`, so it cannot hold one
        // itself.
        std::string marker = text.substr(open + 6, close - open - 6);
        std::string number = "<no line with " + marker + ">";
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(marker) != std::string::npos) {
                number = std::to_string(i + 1);
                break;
            }
        }
        text.replace(open, close - open + 1, number);
    }
    for (auto open = text.find("{pos:"); open != std::string::npos; open = text.find("{pos:", open)) {
        auto close = text.find('}', open);
        std::string name = text.substr(open + 5, close - open - 5);
        auto position = declared_position(source, name);
        std::string value = position ? std::to_string(position->first) + ":" + std::to_string(position->second)
                                     : "<no declaration of " + name + ">";
        text.replace(open, close - open + 1, value);
    }
    return text;
}

namespace {

/// The test process's own folder for the files its runs read and write,
/// removed with everything in it when the process ends, so that runs leave
/// nothing behind in the temporary directory.
const std::string& process_temp_folder() {
    // A local static: the folder is made on the first call and removed at normal exit. The process
    // id keeps test programs that run at the same time out of each other's folder.
    static const struct Folder {
        std::string path = ::testing::TempDir() + "orrin_e2e_" + std::to_string(process_id());
        Folder() { std::filesystem::create_directories(path); }
        ~Folder() {
            std::error_code ignored;
            // The error_code overload reports failure without throwing; an exception leaving a
            // destructor would end the process.
            std::filesystem::remove_all(path, ignored);
        }
    } folder;
    return folder.path;
}

}  // namespace

std::string temp_path(std::string_view stem) {
    // The counter keeps repeated stems apart, also across threads: if the first two calls both
    // pass `input`, they give `0_input` and `1_input`.
    static std::atomic<int> counter{0};
    return process_temp_folder() + "/" + std::to_string(counter++) + "_" + std::string(stem);
}

std::string write_temp_file(std::string_view contents) {
    std::string path = temp_path("input");
    std::ofstream file(path, std::ios::binary);
    file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    return path;
}

std::string json_escaped(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string result;
    // As a signed char, a byte from 0x80 up would be negative, pass the `< 0x20` test and index
    // `hex` below zero. Unsigned, it is copied as it is, which keeps UTF-8 intact.
    for (unsigned char byte : text) {
        switch (byte) {
            case '"': result += "\\\""; break;
            case '\\': result += "\\\\"; break;
            case '\b': result += "\\b"; break;
            case '\t': result += "\\t"; break;
            case '\n': result += "\\n"; break;
            case '\f': result += "\\f"; break;
            case '\r': result += "\\r"; break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    result += "\\u00";
                    result += hex[byte >> 4];
                    result += hex[byte & 0xf];
                } else {
                    result += static_cast<char>(byte);
                }
        }
    }
    return result;
}

std::string as_cdata(std::string_view text) {
    // Left to right, without looking again at what a replacement wrote.
    auto replace = [](const std::string& value, std::string_view from, std::string_view to) {
        std::string result;
        std::size_t start = 0;
        for (auto at = value.find(from); at != std::string::npos; at = value.find(from, start)) {
            result.append(value, start, at - start);
            result += to;
            start = at + from.size();
        }
        result.append(value, start);
        return result;
    };
    std::string result(text);
    // This split comes first because the later ones write `]]>` themselves and would be split
    // again. For `a`, two line feeds and `b`, the line-feed step leaves an empty section between
    // the two references, and the last step removes it. That step runs before the outer wrapping,
    // so a text that starts or ends with a line feed keeps the empty section at that end.
    result = replace(result, "]]>", "]]]]><![CDATA[>");
    result = replace(result, "<?", "<]]><![CDATA[?");
    result = replace(result, "\n", "]]>&#xA;<![CDATA[");
    result = replace(result, "<![CDATA[]]>", "");
    return "<![CDATA[" + result + "]]>";
}

std::string describe(const ProcessRequest& request) {
    std::string text;
    for (const auto& [name, value] : request.env) text += name + "=" + value + " ";
    text += request.program;
    for (const auto& arg : request.args) text += " '" + arg + "'";
    return text;
}

// Only the output is normalised, so expectations must already hold tokens such as `S.SSs` and
// `:COL:`. The EXPECT checks do not stop, so one run reports every difference and the result is
// still returned.
ProcessResult check_run(const ProcessRequest& request, const Expected& expected, std::string_view source) {
    SCOPED_TRACE(describe(request));
    ProcessResult result = run_process(request);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(normalise(result.out), expand_positions(expected.out, source));
    EXPECT_EQ(normalise(result.err), expand_positions(expected.err, source));
    EXPECT_EQ(result.status, expected.status);
    return result;
}

void skip_or_fail_when_missing(const std::string& what) {
    if (std::getenv("CI") != nullptr) {
        ADD_FAILURE() << what << " is missing";
        return;
    }
    // GTEST_SKIP returns from this function only; the caller runs on and has to leave by itself,
    // as JqStream::of does by returning nothing.
    GTEST_SKIP() << what << " is missing";
}

std::optional<JqStream> JqStream::of(const std::string& text) {
    std::optional<std::string> jq = find_program("jq");
    if (!jq) {
        skip_or_fail_when_missing("jq");
        return std::nullopt;
    }
    return JqStream{*jq, write_temp_file(text)};
}

bool JqStream::valid() const { return run_process({jq, {"."}, {}, StdoutTarget::Pipe, path}).status == 0; }

std::string JqStream::query(const std::string& filter) const {
    return run_process({jq, {"-r", filter}, {}, StdoutTarget::Pipe, path}).out;
}

std::optional<ProcessResult> junit_schema_check(const std::string& document) {
    const std::string schema = ORRIN_E2E_JUNIT_SCHEMA;
    const std::optional<std::string> xmllint = find_program("xmllint");
    if (!xmllint || !std::filesystem::exists(schema)) {
        skip_or_fail_when_missing("xmllint or " + schema);
        return std::nullopt;
    }
    return run_process({*xmllint, {"--noout", "--schema", schema, write_temp_file(document)}, {}});
}

std::size_t count_of(const std::string& text, const std::string& part) {
    // `part` must not be empty, since the search moves on by its length. `aa` is found twice in
    // `aaaa`.
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace orrin::e2e
