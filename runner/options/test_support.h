#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../../runtime/capture.h"
#include "../../runtime/environment.h"
#include "../../runtime/stop.h"

namespace orrin {

/// A fixed set of settings for tests, recording every name looked up in order.
class FakeEnvironment {
public:
    using Values = std::map<std::string, std::string, std::less<>>;

    FakeEnvironment() = default;
    explicit FakeEnvironment(Values values) : values_(std::move(values)) {}

    /// The lookup stays valid while this object lives.
    EnvironmentLookup lookup() {
        return [this](std::string_view name) -> std::optional<std::string> {
            reads_.emplace_back(name);
            const auto found = values_.find(name);
            if (found == values_.end()) return std::nullopt;
            return found->second;
        };
    }

    const std::vector<std::string>& reads() const { return reads_; }

private:
    Values values_;
    std::vector<std::string> reads_;
};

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
