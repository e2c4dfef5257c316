#pragma once

#include <memory>
#include <string>

#include "../records/report_writer.h"

namespace orrin {

/// A report writer that passes every notification on to `console` and also
/// keeps the run's JUnit document (the writer of --format junit), which it
/// writes to `path` at run finish, whole, through replace_file. A failure to
/// write the file is an output error of the run.
std::unique_ptr<ReportWriter> with_xml_output(std::unique_ptr<ReportWriter> console, std::string path);

}  // namespace orrin
