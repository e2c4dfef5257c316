#pragma once

// Fixture and table tests whose names are not C++ identifiers, as
// ORRIN_NAMED_TEST gives for plain tests: the name is used exactly as given,
// not qualified by the enclosing namespace; at most one per line.
//
//   ORRIN_NAMED_FIXTURE_TEST("pantry: a fresh file is empty", TempDir) { ... }
//   ORRIN_NAMED_TABLE_TEST("pantry: splits words", split_cases) { ... row ... }
//
// registers "pantry: a fresh file is empty" and "pantry: splits
// words::empty", "pantry: splits words::two words" and so on. Everything
// else is as for ORRIN_FIXTURE_TEST and ORRIN_TABLE_TEST.

#include <source_location>
#include <string>

#include "declaration.h"
#include "fixture_tests.h"
#include "table_tests.h"

#define ORRIN_NAMED_FIXTURE_TEST(test_name, fixture, ...)                                                    \
    struct ORRIN_DETAIL_CONCAT(orrin_named_fixture_test_, __LINE__) : fixture {                              \
        ::orrin::Result<void> orrin_test_body();                                                             \
    };                                                                                                       \
    static ::orrin::Result<void> ORRIN_DETAIL_CONCAT(orrin_named_fixture_run_, __LINE__)() {                 \
        return ::orrin::detail::run_fixture_test<ORRIN_DETAIL_CONCAT(orrin_named_fixture_test_, __LINE__)>(  \
            #fixture, ::std::source_location::current());                                                    \
    }                                                                                                        \
    ORRIN_DETAIL_REGISTRATION(                                                                               \
        ::orrin::detail::Registrar<                                                                          \
            &::orrin::test_result_wrapper<&ORRIN_DETAIL_CONCAT(orrin_named_fixture_run_, __LINE__)>>,        \
        ORRIN_DETAIL_CONCAT(orrin_named_registrar_, __LINE__), ORRIN_NAMED_FIXTURE_TEST, #test_name,         \
        ::std::string(test_name) __VA_OPT__(, ) __VA_ARGS__);                                                \
    ::orrin::Result<void> ORRIN_DETAIL_CONCAT(orrin_named_fixture_test_, __LINE__)::orrin_test_body()

#define ORRIN_NAMED_TABLE_TEST(test_name, table, ...)                                                        \
    static ::orrin::Result<void> ORRIN_DETAIL_CONCAT(orrin_named_table_test_, __LINE__)(                     \
        const ::orrin::detail::table_row_value<decltype(table)>& row);                                       \
    ORRIN_DETAIL_REGISTRATION(                                                                               \
        ::orrin::detail::TableRows<table>::Registrar<&ORRIN_DETAIL_CONCAT(orrin_named_table_test_, __LINE__)>, \
        ORRIN_DETAIL_CONCAT(orrin_named_registrar_, __LINE__), ORRIN_NAMED_TABLE_TEST, #test_name,           \
        ::std::string(test_name) __VA_OPT__(, ) __VA_ARGS__);                                                \
    static ::orrin::Result<void> ORRIN_DETAIL_CONCAT(orrin_named_table_test_, __LINE__)(                     \
        [[maybe_unused]] const ::orrin::detail::table_row_value<decltype(table)>& row)
