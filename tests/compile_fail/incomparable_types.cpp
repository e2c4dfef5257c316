// Must not compile: the two types have no operator==. The test that builds it
// expects one error, which names both types and says what to do.
#include "runner/test.h"

namespace compile_fail {

struct Widget {
    int size;
};
struct Gadget {
    int size;
};

ORRIN_TEST(compares_a_widget_with_a_gadget) {
    orrin::assert_eq(Widget{1}, Gadget{1});
    return {};
}

}  // namespace compile_fail
