/*
 * Maps the setting's text to a mode by exact comparison, so case and spaces count: "Thread" and an
 * empty string give the error, while an absent setting gives Thread.
 */
#include "runner/isolation/isolation_mode.h"

namespace orrin {

std::expected<IsolationMode, std::string> isolation_mode_setting(const std::optional<std::string>& setting) {
    if (!setting) return IsolationMode::Thread;
    if (*setting == "thread") return IsolationMode::Thread;
    if (*setting == "restart") return IsolationMode::Restart;
    if (*setting == "process") return IsolationMode::Process;
    return std::unexpected("ORRIN_TEST_ISOLATION is `" + *setting + "`, should be one of thread, restart, process.");
}

}  // namespace orrin
