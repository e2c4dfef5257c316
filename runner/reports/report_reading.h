#pragma once

// The results of earlier runs, read back from the runner's own reports: the
// JUnit document (--format junit, XML_OUTPUT_FILE, the completed document of
// an abnormal end) and the JSON event stream (--format json). Only what these
// formats write is understood.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "../../runtime/duration.h"

namespace orrin {

/// One test's result as a document gives it.
struct ReportedTest {
    /// A JUnit testcase (named by its class and name as the document splits
    /// the test's name), else a JSON stream's test (named by `name` alone).
    bool from_junit = false;
    std::string name;
    std::string class_name;
    /// The time written: a JUnit testcase always has one (0 when the run did
    /// not measure it); a JSON result, when it carries exec_time.
    std::optional<Duration> time;
    /// A failure, a time-limit failure, or (JUnit) an error: a test still
    /// running when the run ended abnormally.
    bool failed = false;
};

using ReportedTestSink = std::function<void(ReportedTest)>;

/// Hands every test result of one document, JUnit or JSON by its first
/// character, to `each`, in document order (an empty document has none); a
/// malformed document is the reason, with its line number.
std::expected<void, std::string> read_report_document(std::string_view text, const ReportedTestSink& each);

/// The same for the document at `path`, or for every `.xml` and `.json` file
/// directly in the directory at `path`, in name order. A path that cannot be
/// read or a malformed document is the message for the runner's one "error: "
/// line, starting with `setting` and naming the file.
std::expected<void, std::string> read_report_documents(const std::string& path, std::string_view setting,
                                                       const ReportedTestSink& each);

}  // namespace orrin
