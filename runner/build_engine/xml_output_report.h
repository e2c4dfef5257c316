#pragma once

#include <memory>
#include <string>

#include "../records/report_writer.h"

namespace orrin {

/// A report writer that passes every notification on to `console` and also
/// keeps the run's JUnit document (the writer of --format junit), which it
/// writes to `path` at run finish, whole, through write_output_file. A failure
/// to write the file is an output error of the run. A run that ends
/// abnormally after its start writes the completed document there instead
/// (the culprits as failures, the tests still running as errors).
std::unique_ptr<ReportWriter> with_xml_output(std::unique_ptr<ReportWriter> console, std::string path);

}  // namespace orrin
