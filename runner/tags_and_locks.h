#pragma once

// Attributes that group tests: tags to select them by, and the claims that
// keep tests from overlapping.
//
//   ORRIN_TEST(downloads_the_index, orrin::tags("slow", "network")) { ... }
//   ORRIN_TEST(rewrites_the_config, orrin::resource_lock("config-file")) { ... }
//   ORRIN_TEST(measures_idle_cpu, orrin::exclusive()) { ... }
//   ORRIN_TEST(talks_to_the_flaky_service, orrin::retries(2)) { ... }
//
// Each attribute may be given more than once; the names add up in the order
// written. A tag is made of letters, digits and "_-.:" (checked when the run
// starts, so that ORRIN_TEST_TAGS and the build engine's labels can name it).

#include <cstdint>
#include <string>
#include <type_traits>
#include <string_view>
#include <vector>

#include "records/test_entry.h"

namespace orrin {

struct Tags {
    std::vector<std::string> names;
};
struct Exclusive {};
struct ResourceLock {
    std::vector<std::string> names;
};

/// Tags the test: ORRIN_TEST_TAGS selects by them and orrin_discover_tests makes them CTest labels.
template <class... Names>
    requires(sizeof...(Names) > 0 && (std::is_convertible_v<const Names&, std::string_view> && ...))
Tags tags(const Names&... names) {
    return {{std::string(std::string_view(names))...}};
}

/// The test runs with no other test of the process running.
inline Exclusive exclusive() { return {}; }

/// The test holds each named resource while it runs: tests sharing a name never run at the same time.
template <class... Names>
    requires(sizeof...(Names) > 0 && (std::is_convertible_v<const Names&, std::string_view> && ...))
ResourceLock resource_lock(const Names&... names) {
    return {{std::string(std::string_view(names))...}};
}

struct Retries {
    std::uint32_t count = 0;
};

/// A failing test is run again up to `count` more times, whatever
/// ORRIN_TEST_RETRIES says; a later pass makes it a flaky pass.
inline Retries retries(std::uint32_t count) { return {count}; }

namespace detail {

inline void apply(TestDescriptor& desc, const Tags& attribute) {
    desc.tags.insert(desc.tags.end(), attribute.names.begin(), attribute.names.end());
}
inline void apply(TestDescriptor& desc, const Exclusive&) { desc.exclusive = true; }
inline void apply(TestDescriptor& desc, const ResourceLock& attribute) {
    desc.resource_locks.insert(desc.resource_locks.end(), attribute.names.begin(), attribute.names.end());
}

inline void apply(TestDescriptor& desc, const Retries& attribute) { desc.retries = attribute.count; }

}  // namespace detail
}  // namespace orrin
