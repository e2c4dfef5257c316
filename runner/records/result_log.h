#pragma once

#include <cstdint>

#include "run_records.h"
#include "../../runtime/io_error.h"

namespace orrin {

/// Where the run loop writes one line per finished test (the log file). The
/// loop calls it before report_result; the reports implement it.
class ResultLog {
public:
    virtual ~ResultLog() = default;
    virtual IoResult log_result(const TestCompletion& completion) = 0;
    /// A failed attempt (from 1) of `attempts` that is run again.
    virtual IoResult log_failed_attempt(const TestCompletion& /*completion*/, std::uint32_t /*attempt*/,
                                        std::uint32_t /*attempts*/) {
        return {};
    }
};

}  // namespace orrin
