// A test executable with no main of its own: it links orrin::runner_main.
#include <orrin/runner/test.h>

namespace no_main {

ORRIN_TEST(runs_without_a_main_of_its_own) {
    orrin::assert_eq(1 + 1, 2);
    return {};
}

}  // namespace no_main
