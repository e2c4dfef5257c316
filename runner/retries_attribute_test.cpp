// orrin::retries on the kinds of declaration, as the registry sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runner/fixture_tests.h"
#include "runner/table_tests.h"
#include "runner/test.h"

namespace retried {

ORRIN_TEST(plain, orrin::retries(2)) { return {}; }

ORRIN_TEST(untouched) { return {}; }

// The later attribute replaces the earlier one: the registry holds 4, neither 1 nor the sum 5.
ORRIN_TEST(twice_given, orrin::retries(1), orrin::retries(4)) { return {}; }

// An explicit 0 is stored as a value and stays distinct from the empty optional of a test without
// the attribute.
ORRIN_TEST(never, orrin::retries(0)) { return {}; }

struct Empty {};
ORRIN_FIXTURE_TEST(fixture, Empty, orrin::retries(3)) { return {}; }

// A row's own attribute beats the table's: "own" keeps 5, while "bare" takes the 1 given to the
// table test below.
const auto rows = orrin::rows<int>({
    {"bare", 1},
    {"own", 2, orrin::retries(5)},
});
// Registers one entry per row, named after the table and the row's label, as in
// retried::table::bare.
ORRIN_TABLE_TEST(table, rows, orrin::retries(1)) { return {}; }

}  // namespace retried

namespace orrin {
namespace {

std::optional<std::uint32_t> retries_declared(const std::string& name) {
    const std::vector<TestEntry>& entries = registered_tests();
    auto found = std::find_if(entries.begin(), entries.end(), [&](const TestEntry& e) { return e.desc.name == name; });
    // Throws rather than returning an empty optional, which would look the same as a registered
    // test that declares no retries.
    if (found == entries.end()) throw std::runtime_error("no test " + name);
    return found->desc.retries;
}

TEST(RetriesAttribute, EveryKindOfDeclarationCarriesItAndTheLastOneCounts) {
    struct Case {
        std::string name;
        std::optional<std::uint32_t> retries;
    };
    const std::vector<Case> cases = {
        {"retried::plain", 2},       {"retried::untouched", std::nullopt}, {"retried::twice_given", 4},
        {"retried::never", 0},       {"retried::fixture", 3},              {"retried::table::bare", 1},
        {"retried::table::own", 5},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(retries_declared(row.name), row.retries);
    }
}

}  // namespace
}  // namespace orrin
