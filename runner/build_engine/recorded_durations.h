#pragma once

// How long each test took in earlier runs, read from the runner's own reports:
// the JUnit document (--format junit, XML_OUTPUT_FILE) and the JSON event
// stream (--format json). Only what these formats write is understood.

#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../../runtime/duration.h"
#include "../selection/balanced_shards.h"
#include "../selection/selection.h"

namespace orrin {

/// The durations of several documents, merged: a test seen more than once
/// keeps its longest duration, whatever the order the documents are read in.
struct RecordedDurations {
    /// From JSON event streams, by test name.
    std::map<std::string, Duration, std::less<>> by_name;
    /// From JUnit documents, by class name and test name as the document splits them.
    std::map<std::pair<std::string, std::string>, Duration> by_junit_case;

    void record_name(std::string name, Duration duration);
    void record_junit_case(std::string class_name, std::string test_name, Duration duration);
};

/// Adds the durations of one document, JUnit or JSON by its first character,
/// to `recorded` (an empty one adds nothing); a malformed document is the
/// reason, with its line number.
std::expected<void, std::string> read_durations_document(std::string_view text, RecordedDurations& recorded);

/// The durations of the document at `path`, or of every `.xml` and `.json` file
/// directly in the directory at `path`. A path that cannot be read or a
/// malformed document is the message for the runner's one "error: " line,
/// naming the file.
std::expected<RecordedDurations, std::string> read_recorded_durations(const std::string& path);

/// The selected entries with their recorded durations, in selection order; the
/// names point into the registry.
std::vector<TestCost> recorded_costs(const RecordedDurations& recorded, std::span<const SelectedEntry> selected);

}  // namespace orrin
