// Must not compile: `==` on two C strings compares their addresses while the
// report would show their text. The test that builds it expects one error,
// which says how to compare either.
#include "runner/test.h"

namespace compile_fail {

ORRIN_TEST(compares_a_pointer_with_a_literal) {
    const char* name = "abc";
    orrin::expect_eq(name, "abc");
    return {};
}

}  // namespace compile_fail
