// One failing test that writes a lot of captured output, in lines of 64 bytes:
// PERF_CAPTURE_MIB mebibytes (default 32). Shows what a report costs per byte
// of captured output (the JUnit document against the JSON stream).

#include <cstdlib>
#include <string>

#include "runner/test.h"
#include "runtime/capture.h"

namespace perf {

ORRIN_TEST(captures_a_lot) {
    const char* setting = std::getenv("PERF_CAPTURE_MIB");
    const long mebibytes = setting != nullptr ? std::strtol(setting, nullptr, 10) : 32;
    const std::string line = std::string(63, 'x') + "\n";
    std::string block;
    for (int i = 0; i < 1024; ++i) block += line;  // 64 KiB
    for (long i = 0; i < mebibytes * 16; ++i) orrin::print(block);
    orrin::assert_true(false, "the captured output is what this test is about");
    return {};
}

}  // namespace perf

int main(int argc, char** argv) { return orrin::test_main(argc, argv); }
