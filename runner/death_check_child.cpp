#include "runner/death_check_child.h"

#include <optional>
#include <string>

#include "checks/death_check_child.h"
#include "runner/execution/launch.h"
#include "runtime/child_process.h"
#include "runtime/environment.h"
#include "runtime/thread.h"

namespace orrin {

void run_death_check_child_if_marked(const std::vector<TestEntry>& registry) {
    const EnvironmentLookup environment = process_environment();
    const std::optional<std::string> text = environment(detail::death_check_variable);
    if (!text) return;
    // A child whose test process is gone has nobody to tell how it ended.
    end_with_parent();
    const std::optional<detail::DeathCheckMarker> marker = detail::parse_death_check_marker(*text);
    const TestEntry* test = nullptr;
    for (const TestEntry& entry : registry) {
        if (marker && entry.desc.name == marker->test_name && !is_benchmark(entry.body)) test = &entry;
    }
    if (test == nullptr) detail::end_death_check_child(detail::ChildReport::NoSuchTest);

    detail::become_death_check_child(marker->ordinal);
    // On a thread named after the test, with a test thread's stack, as in the run.
    ThreadOptions options{.name = test->desc.name,
                          .stack_size = stack_size_from_setting(read_setting(environment, "ORRIN_MIN_STACK")),
                          .reuse_stack = false};
    auto thread = start_thread(std::move(options), [test] { run_test_body_alone(*test); });
    if (thread) {
        thread->join();
    } else {
        run_test_body_alone(*test);
    }
    detail::end_death_check_child(detail::ChildReport::NotReached);
}

}  // namespace orrin
