#pragma once

#include "hand_over_queue.h"
#include "../records/run_records.h"

namespace orrin {

/// The completions of a run's tests: many test threads push, the runner thread
/// waits. Held through a shared_ptr by the runner and by every test thread, so
/// tests abandoned by fail-fast can still push after the run has ended.
using CompletionQueue = HandOverQueue<TestCompletion>;

}  // namespace orrin
