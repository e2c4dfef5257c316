// Tests with names that CMake and CTest find awkward, for orrin_discover_tests.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <orrin/runner/test.h>

namespace discovery {

ORRIN_TEST(passes) {
    // The installed package links the runtime's exit recorder into this
    // executable: an exit() in a test is reported, not taken for a pass.
    if (std::getenv("DISCOVERY_FIXTURE_EXIT") != nullptr) std::exit(0);
    return {};
}

ORRIN_TEST(fails) { return orrin::Result<void>(std::unexpected(orrin::ErrorValue("fails on purpose"))); }

ORRIN_TEST(waits_for_a_device, orrin::ignore("no device here")) { return {}; }

ORRIN_TEST(skips_itself) { orrin::skip("no device attached"); }

ORRIN_BENCH(measures) {
    timer.iter([] { return 1 + 1; });
    return {};
}

ORRIN_TEST(downloads, orrin::tags("slow", "network")) { return {}; }

ORRIN_TEST(owns_the_machine, orrin::exclusive(), orrin::tags("slow")) { return {}; }

ORRIN_TEST(writes_the_config, orrin::resource_lock("config", "port 8080")) { return {}; }

}  // namespace discovery

namespace {

orrin::TestResult passing_body() { return {}; }

/// Names no C++ identifier can have, registered at run time.
[[maybe_unused]] const bool awkward_names_registered = [] {
    if (std::getenv("DISCOVERY_FIXTURE_BREAK_LISTING") != nullptr) {
        std::fputs("the fixture refuses to list\n", stdout);
        std::exit(3);
    }
    const char* names[] = {
        "awkward::with spaces",
        "awkward::quotes \"double\" and 'single'",
        "awkward::semi;colons;",
        "awkward::open [ bracket",
        "awkward::close ] bracket ]=] ]==",
        "awkward::[both]",
        "awkward::back\\slash\\",
        "awkward::d\xc3\xa9j\xc3\xa0 vu \xe2\x9c\x93",
        "awkward::dollar ${NAME} $<CONFIG> #hash",
        "awkward::colon: test",
    };
    // Registered by name: each takes this call's position, its path shown
    // from this project's root.
    for (const char* name : names) orrin::register_test(name, orrin::TestBody{&passing_body});
    // Tagged and locked among the awkward names: properties follow the right test.
    orrin::register_test("awkward::[tagged];", orrin::TestBody{&passing_body}, orrin::tags("odd"),
                         orrin::resource_lock("config"));
    return true;
}();

}  // namespace

int main(int argc, char** argv) { return orrin::test_main(argc, argv); }
