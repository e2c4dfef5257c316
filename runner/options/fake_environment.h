#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../../runtime/environment.h"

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

}  // namespace orrin
