#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../../runtime/capture.h"
#include "../../runtime/stop.h"
#include "fake_environment.h"

namespace orrin {

/// Calls `action`, which must stop, with its stop report captured instead of
/// written to standard error. Returns the stop's message ("" when it did not stop).
template <class Action>
std::string stop_message_of(Action&& action) {
    struct Restore {
        ~Restore() { set_capture_target(nullptr); }
    } restore;
    const auto buffer = std::make_shared<CaptureBuffer>();
    set_capture_target(buffer);
    std::string message;
    try {
        action();
        ADD_FAILURE() << "no stop";
    } catch (const Stop& stop) {
        message = stop.message();
        EXPECT_NE(buffer->contents().find(message), std::string::npos) << "the stop was not reported";
    }
    return message;
}

}  // namespace orrin
