#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "../records/test_entry.h"

namespace orrin {

/// What a test holds while it runs: the whole process, or named resources.
struct TestClaims {
    bool exclusive = false;
    std::vector<std::string> resource_locks;
};

/// The claims of a test that runs as `desc` says (an ignored test runs nothing and claims nothing).
TestClaims claims_of(const TestDescriptor& desc, bool runs);

/// Decides which test starts next in concurrent mode, so that no two
/// conflicting tests overlap: an exclusive test runs alone, and tests sharing a
/// resource lock run one at a time. The next test is the first waiting one, in
/// run order, that conflicts with none running, so processors stay busy with
/// tests that do not conflict and the order holds otherwise; a waiting test may
/// start after later ones. With nothing running the first waiting test can
/// always start, so the run never deadlocks. Without claims the order is
/// exactly the run order.
class ConflictScheduler {
public:
    explicit ConflictScheduler(std::vector<TestClaims> claims);

    /// The index of the test to start now, marked running; nothing when every
    /// waiting test conflicts with a running one, or none waits.
    std::optional<std::size_t> start_next();
    /// The test at `index` (started by start_next) has finished.
    void finish(std::size_t index);
    /// Gives up every test not started yet: none starts any more. How many were given up.
    std::size_t give_up_waiting();
    /// Whether every test has been started.
    bool all_started() const { return waiting_.empty() && next_ == claims_.size(); }

private:
    bool can_start(std::size_t index) const;
    void mark_running(std::size_t index);

    std::vector<TestClaims> claims_;
    /// Tests passed over because of a conflict, in run order; all before next_.
    std::vector<std::size_t> waiting_;
    std::size_t next_ = 0;
    std::size_t running_ = 0;
    bool exclusive_running_ = false;
    std::vector<std::string> held_locks_;
};

}  // namespace orrin
