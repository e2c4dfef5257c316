#pragma once

// Declaring tests and benchmarks on the runner.
//
//   ORRIN_TEST(parses_empty_input) {
//       orrin::assert_eq(parse("").size(), 0u);
//       return {};
//   }
//   ORRIN_TEST(slow_path, orrin::ignore("needs a device")) { ... }
//   ORRIN_TEST(rejects_odd_size, orrin::should_fail("non-F16")) { ... }
//   ORRIN_BENCH(pack_one_slice) { timer.iter([] { ... }); return {}; }
//
// A test is a function returning orrin::Result<void>: an error it returns fails
// the test and is reported as "Error: ..." in its output. Its registered name
// is its qualified name ("tests::parses_empty_input" inside namespace tests).
// Write the name right after the macro's parenthesis: the descriptor's line and
// columns are those of the name.
//
// This is the one header a test author includes: it brings the checks, the
// benchmark timer, print/eprint (captured per test) and start_thread (threads
// that print into the same capture), sections, fixture, table, typed and
// named declarations, shared set-up, skip, and the running test's name and
// temporary directory. Every other header is internal.

#include <source_location>

#include "declaration.h"
#include "execution/bench_timer.h"
#include "execution/test_identity.h"
#include "execution/sections.h"
#include "fixture_tests.h"
#include "named_tests.h"
#include "registry.h"
#include "shared_setup.h"
#include "table_product.h"
#include "table_tests.h"
#include "typed_tests.h"
#include "../runtime/capture.h"
#include "../checks/checked.h"
#include "../checks/checks.h"
#include "../runtime/error_value.h"
#include "records/test_result.h"
#include "../runtime/thread.h"

#define ORRIN_TEST(name, ...)                                                                                  \
    ::orrin::Result<void> name();                                                                              \
    ORRIN_DETAIL_REGISTRATION(::orrin::detail::Registrar<&::orrin::test_result_wrapper<&name>>,               \
                              ORRIN_DETAIL_CONCAT(orrin_registrar_, name), ORRIN_TEST, #name,                  \
                              ::orrin::detail::qualified_name<&name>() __VA_OPT__(, ) __VA_ARGS__);            \
    ::orrin::Result<void> name()

#define ORRIN_BENCH(name, ...)                                                                                 \
    ::orrin::Result<void> name(::orrin::BenchTimer& timer);                                                    \
    ORRIN_DETAIL_REGISTRATION(::orrin::detail::Registrar<&::orrin::bench_result_wrapper<&name>>,              \
                              ORRIN_DETAIL_CONCAT(orrin_registrar_, name), ORRIN_BENCH, #name,                 \
                              ::orrin::detail::qualified_name<&name>() __VA_OPT__(, ) __VA_ARGS__);            \
    ::orrin::Result<void> name([[maybe_unused]] ::orrin::BenchTimer& timer)

// A test whose name is not a C++ identifier ("case::sorting", a documentation
// example's "src/widget.cpp - widget::render (line 12)"): the name is used
// exactly as given, not qualified by the enclosing namespace; attributes, the
// default kind (Unit) and the source position (that of the string) are as
// for ORRIN_TEST. At most one per line.
#define ORRIN_NAMED_TEST(test_name, ...)                                                                      \
    static ::orrin::Result<void> ORRIN_DETAIL_CONCAT(orrin_named_test_, __LINE__)();                            \
    ORRIN_DETAIL_REGISTRATION(                                                                                  \
        ::orrin::detail::Registrar<&::orrin::test_result_wrapper<&ORRIN_DETAIL_CONCAT(orrin_named_test_, __LINE__)>>, \
        ORRIN_DETAIL_CONCAT(orrin_named_registrar_, __LINE__), ORRIN_NAMED_TEST, #test_name,                    \
        ::std::string(test_name) __VA_OPT__(, ) __VA_ARGS__);                                                   \
    static ::orrin::Result<void> ORRIN_DETAIL_CONCAT(orrin_named_test_, __LINE__)()

namespace orrin {

/// register_test for a function returning Result<void>: the name as given,
/// kind Unit, the call's source position, then the attributes.
///   orrin::register_test<&check_limits>("time::limits", orrin::kind(orrin::TestKind::Integration));
template <Result<void> (*Test)(), class... Attributes>
void register_test(TestName name, const Attributes&... attributes) {
    register_test(std::move(name), TestBody{&test_result_wrapper<Test>}, attributes...);
}

/// The runner entry: parses the process's command line, then lists or runs
/// `registry`. Returns when the run succeeded; ends the process with status 101
/// otherwise.
void run_test_registry(const std::vector<TestEntry>& registry);

/// A test executable's whole main: records the arguments, names the initial
/// thread "main", and hands every declared test to the runner entry.
int test_main(int argc, char** argv);

}  // namespace orrin
