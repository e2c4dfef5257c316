/*
 * Checks how folders are stripped from paths, first through the process-wide list and then with a
 * root passed directly. Roots added by the first test stay in the list afterwards; the second test
 * calls only path_from_root(), which does not look at it.
 */
#include "runtime/source_roots.h"

#include <gtest/gtest.h>

#include <string>

namespace orrin {
namespace {

TEST(SourceRootsTest, PathsAreShownFromTheLongestMatchingRoot) {
    // One root ends in a slash and the other does not; both must match whole folders only.
    add_source_root("/roots-test/app/");
    add_source_root("/roots-test/app/vendor/lib");
    add_source_root("");

    struct Row {
        std::string path;
        std::string shown;
    };
    // "application" and "library" begin with the letters of a root's last folder without lying in
    // it, so the library row loses only the outer root.
    const Row rows[] = {
        {"/roots-test/app/src/a.cpp", "src/a.cpp"},
        {"/roots-test/app/vendor/lib/b.cpp", "b.cpp"},
        {"/roots-test/application/c.cpp", "/roots-test/application/c.cpp"},
        {"/roots-test/app/vendor/library/d.cpp", "vendor/library/d.cpp"},
        {"/roots-test/app/", "/roots-test/app/"},
        {"relative/e.cpp", "relative/e.cpp"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(path_from_source_root(row.path), row.shown);
    }
}

TEST(SourceRootsTest, ADeclarationsOwnRootDecidesItsPath) {
    struct Row {
        std::string path;
        std::string root;
        std::string shown;
    };
    // The same file under different roots shows that the root passed in decides, not the longest
    // one known.
    const Row rows[] = {
        {"/own-root/app/src/a.cpp", "/own-root/app", "src/a.cpp"},
        {"/own-root/app/src/a.cpp", "/own-root/app/", "src/a.cpp"},
        {"/own-root/app/src/a.cpp", "/own-root/app/src", "a.cpp"},
        {"/own-root/application/c.cpp", "/own-root/app", "/own-root/application/c.cpp"},
        {"/own-root/app", "/own-root/app", "/own-root/app"},
        {"/own-root/app/src/a.cpp", "", "/own-root/app/src/a.cpp"},
        {"src/a.cpp", "/own-root/app", "src/a.cpp"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path + " from " + row.root);
        EXPECT_EQ(path_from_root(row.path, row.root), row.shown);
    }
}

}  // namespace
}  // namespace orrin
