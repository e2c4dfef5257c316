#include "runtime/current_exception.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace orrin {
namespace {

struct Thrown {};

/// What a catch-all handler sees of `thrown`: its type's name, after
/// rethrow_if_forced_unwind let it through.
template <class T>
std::optional<std::string> name_in_handler(T thrown) {
    try {
        throw thrown;
    } catch (...) {
        rethrow_if_forced_unwind();
        return current_exception_type_name();
    }
}

TEST(CurrentExceptionTest, NamesTheTypeOfTheExceptionBeingHandled) {
    EXPECT_EQ(name_in_handler(42), "int");
    EXPECT_EQ(name_in_handler(std::runtime_error("x")), "std::runtime_error");
    EXPECT_EQ(name_in_handler(Thrown{}), "orrin::(anonymous namespace)::Thrown");
}

TEST(CurrentExceptionTest, NamesNothingOutsideAHandler) { EXPECT_EQ(current_exception_type_name(), std::nullopt); }

}  // namespace
}  // namespace orrin
