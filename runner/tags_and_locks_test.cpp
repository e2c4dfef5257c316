// Tags, exclusive and resource locks on every kind of declaration, as the
// registry sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "runner/fixture_tests.h"
#include "runner/table_tests.h"
#include "runner/test.h"

namespace grouped {

// Two tags() arguments end up in one list: slow, network, db, in the order written.
ORRIN_TEST(plain, orrin::tags("slow"), orrin::tags("network", "db")) { return {}; }

ORRIN_TEST(untouched) { return {}; }

ORRIN_BENCH(bench, orrin::exclusive(), orrin::tags("perf")) { return {}; }

struct Empty {};
ORRIN_FIXTURE_TEST(fixture, Empty, orrin::resource_lock("port", std::string("file"))) { return {}; }

// Row own adds its attributes to those of the table test below, so it is expected with tags table,
// row and locks shared, db, the table's first. Its exclusive() must not spread to row bare.
const auto rows = orrin::rows<int>({
    {"bare", 1},
    {"own", 2, orrin::tags("row"), orrin::resource_lock("db"), orrin::exclusive()},
});
ORRIN_TABLE_TEST(table, rows, orrin::tags("table"), orrin::resource_lock("shared")) { return {}; }

ORRIN_NAMED_TEST("grouped::named test", orrin::tags("named")) { return {}; }

orrin::Result<void> registered_at_run_time() { return {}; }

}  // namespace grouped

namespace orrin {
namespace {

const TestDescriptor& declared(const std::string& name) {
    // The static's initialiser registers the test once, on the first call, so repeated lookups
    // don't register it again. This comes before the search so that the name can be found.
    static const bool registered =
        (register_test<&grouped::registered_at_run_time>("grouped::run time", resource_lock("a", "b")), true);
    (void)registered;
    const std::vector<TestEntry>& entries = registered_tests();
    auto found = std::find_if(entries.begin(), entries.end(), [&](const TestEntry& e) { return e.desc.name == name; });
    // An unregistered name stops the test here instead of dereferencing end().
    if (found == entries.end()) throw std::runtime_error("no test " + name);
    return found->desc;
}

using Names = std::vector<std::string>;

TEST(TagsAndLocks, EveryKindOfDeclarationCarriesThemInTheOrderWritten) {
    struct Case {
        std::string name;
        Names tags;
        bool exclusive;
        Names locks;
    };
    // Names carry their namespace, and a table row appends its own name, as in
    // grouped::table::bare.
    const std::vector<Case> cases = {
        {"grouped::plain", {"slow", "network", "db"}, false, {}},
        {"grouped::untouched", {}, false, {}},
        {"grouped::bench", {"perf"}, true, {}},
        {"grouped::fixture", {}, false, {"port", "file"}},
        {"grouped::table::bare", {"table"}, false, {"shared"}},
        {"grouped::table::own", {"table", "row"}, true, {"shared", "db"}},
        {"grouped::named test", {"named"}, false, {}},
        {"grouped::run time", {}, false, {"a", "b"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const TestDescriptor& desc = declared(row.name);
        // EXPECT rather than ASSERT, so one wrong field doesn't hide the others in this row or
        // later ones.
        EXPECT_EQ(desc.tags, row.tags);
        EXPECT_EQ(desc.exclusive, row.exclusive);
        EXPECT_EQ(desc.resource_locks, row.locks);
    }
}

}  // namespace
}  // namespace orrin
