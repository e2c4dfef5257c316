// Typed tests, combined tables, named fixture and table tests and shared
// set-up as the registry sees them, declared here and run by calling their
// registered bodies.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "runner/test.h"
#include "runtime/capture.h"

namespace org {

// Shared log of what the test bodies below did. It has no lock, so they must run one at a time,
// and a test that checks it clears it first.
std::vector<std::string> events;

using widths = orrin::types<short, long>;

// Registers one test per type in widths, with T standing for that type in the body:
// org::typed<short int> and org::typed<long int>.
ORRIN_TYPED_TEST(typed, widths, orrin::kind(orrin::TestKind::Integration)) {
    events.push_back("size " + std::to_string(sizeof(T)));
    return {};
}

// The second row has no name, so it goes by its position counted from 0: 'b' with 2 becomes 1/two.
// A row's attributes carry over to the pairs made from it, so c/one is ignored with "no c".
const auto letters = orrin::rows<char>({{"a", 'a'}, {'b', }, {"c", 'c', orrin::ignore("no c")}});
const auto numbers = orrin::rows<int>({{"one", 1}, {"two", 2, orrin::should_fail()}});
const auto pairs = orrin::combine(letters, numbers);

// Three letters times two numbers register six tests. Each row is a pair that the binding takes
// apart, so 1/two logs "b2".
ORRIN_TABLE_TEST(combined, pairs) {
    const auto& [letter, number] = row;
    events.push_back(std::string(1, letter) + std::to_string(number));
    return {};
}

struct Counter {
    int value = 3;
};

// The string is the whole test name, with no namespace put before it. It has to start with "org",
// or declared() drops the test. The body uses the fixture's member directly and logs "fixture 3".
ORRIN_NAMED_FIXTURE_TEST("org: fixture with spaces", Counter) {
    events.push_back("fixture " + std::to_string(value));
    return {};
}

ORRIN_NAMED_TABLE_TEST("org: table with spaces", numbers) {
    events.push_back("row " + std::to_string(row));
    return {};
}

std::atomic<int> constructions{0};

struct Expensive {
    Expensive() {
        // Counted before the sleep, which holds the construction open so that the other threads
        // are likely to ask meanwhile; a second construction would show in the count.
        ++constructions;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    int answer = 42;
};

// Fails through a check in its constructor, while Throwing fails through an ordinary exception;
// the two produce differently worded messages.
struct Broken {
    Broken() { orrin::assert_eq(1, 2, "no database"); }
};

struct Throwing {
    Throwing() { throw std::runtime_error("no network"); }
};

}  // namespace org

namespace orrin {
namespace {

// Filters its own copy, so the registry keeps its other tests. The order is left as the registry
// gives it, and NamesAndAttributes depends on that.
std::vector<TestEntry> declared() {
    std::vector<TestEntry> entries = registered_tests();
    std::erase_if(entries, [](const TestEntry& entry) { return !entry.desc.name.starts_with("org"); });
    return entries;
}

// The result refers into `entries`, which must outlive it. An unknown name throws, which fails the
// calling test instead of dereferencing the end iterator.
const TestEntry& entry_named(const std::vector<TestEntry>& entries, const std::string& name) {
    auto found = std::find_if(entries.begin(), entries.end(), [&](const TestEntry& e) { return e.desc.name == name; });
    if (found == entries.end()) throw std::runtime_error("no test " + name);
    return *found;
}

// Calls the body directly and never looks at the descriptor, so ignore and should_fail have no
// effect here. A table test holds a RowFunction, called with the row it carries; otherwise the
// body is a plain TestFunction.
TestResult run(const TestEntry& entry) {
    auto buffer = std::make_shared<CaptureBuffer>();
    set_capture_target(buffer);
    const auto* row = std::get_if<RowFunction>(&entry.body);
    TestResult result = row != nullptr ? row->call(row->row) : std::get<TestFunction>(entry.body)();
    set_capture_target(nullptr);
    return result;
}

TEST(OrganisingDeclarations, NamesAndAttributes) {
    const std::vector<TestEntry> entries = declared();
    std::vector<std::string> names;
    for (const TestEntry& entry : entries) names.push_back(entry.desc.name);
    // The expected order is by name, not by declaration: the space in "org: " sorts before the
    // second colon of "org::", and long comes before short although widths lists short first.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "org: fixture with spaces", "org: table with spaces::one", "org: table with spaces::two",
                         "org::combined::1/one", "org::combined::1/two", "org::combined::a/one",
                         "org::combined::a/two", "org::combined::c/one", "org::combined::c/two",
                         "org::typed<long int>", "org::typed<short int>"}));
    EXPECT_EQ(entry_named(entries, "org::typed<short int>").desc.kind, TestKind::Integration);
    EXPECT_EQ(entry_named(entries, "org::typed<long int>").desc.source_path,
              "runner/organising_declarations_test.cpp");
    EXPECT_EQ(entry_named(entries, "org::combined::c/one").desc.ignore_message, "no c");
    EXPECT_FALSE(entry_named(entries, "org::combined::a/one").desc.ignore);
    EXPECT_EQ(entry_named(entries, "org::combined::a/two").desc.should_panic.kind, ShouldPanicMode::Kind::Yes);
    EXPECT_EQ(entry_named(entries, "org: table with spaces::two").desc.should_panic.kind,
              ShouldPanicMode::Kind::Yes);
}

TEST(OrganisingDeclarations, EachDeclarationRunsItsOwnCase) {
    org::events.clear();
    const std::vector<TestEntry> entries = declared();
    for (const char* name : {"org::typed<short int>", "org::typed<long int>", "org::combined::1/two",
                             "org: fixture with spaces", "org: table with spaces::two"}) {
        // Bodies that return {} give the default TestResult. Both "two" rows are marked
        // should_fail, yet this plain result is right because run ignores the mark.
        EXPECT_EQ(run(entry_named(entries, name)), TestResult()) << name;
    }
    // The sizes are computed because that of long depends on the platform.
    EXPECT_EQ(org::events, (std::vector<std::string>{"size " + std::to_string(sizeof(short)),
                                                     "size " + std::to_string(sizeof(long)), "b2", "fixture 3",
                                                     "row 2"}));
}

TEST(SharedSetUp, BuiltOnceForEveryThreadThatAsks) {
    std::vector<std::thread> threads;
    std::atomic<int> answers{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] { answers += shared<org::Expensive>().answer; });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(org::constructions.load(), 1);
    EXPECT_EQ(answers.load(), 4 * 42);
    // Equal addresses show that callers share one object, not equal copies.
    EXPECT_EQ(&shared<org::Expensive>(), &shared<org::Expensive>());
}

TEST(SharedSetUp, AFailedConstructionFailsEveryAskerWithItsMessage) {
    struct Row {
        const char* name;
        std::function<void()> ask;
        std::string failure;
    };
    const Row rows[] = {
        {"failed check", [] { shared<org::Broken>(); },
         "assertion `left == right` failed: no database\n  left: 1\n right: 2\ncontext: set-up of shared org::Broken"},
        {"exception", [] { shared<org::Throwing>(); },
         "set-up threw std::runtime_error: \"no network\"\ncontext: set-up of shared org::Throwing"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The second ask comes after the construction has already failed and must stop with the
        // same message.
        for (int ask = 0; ask < 2; ++ask) {
            auto buffer = std::make_shared<CaptureBuffer>();
            set_capture_target(buffer);
            std::string stopped;
            try {
                // Only Stop is caught, so the runtime_error from Throwing has to arrive as a Stop.
                // If nothing stops, `stopped` stays empty and the comparison fails.
                row.ask();
            } catch (const Stop& stop) {
                stopped = stop.message();
            }
            set_capture_target(nullptr);
            EXPECT_EQ(stopped, row.failure);
            // One report per asking test: the construction's own was not written.
            const std::string output = buffer->contents();
            EXPECT_EQ(output.find("panicked"), output.rfind("panicked")) << output;
        }
    }
}

}  // namespace
}  // namespace orrin
