#pragma once

// Declares many tests from one line: PERF_DECLARE_1000(X, t5) expands to
// X(t5000) X(t5001) ... X(t5999), each identifier distinct, so a suite of
// 10,000 tests is ten translation units of 1,000 that compile in parallel.
// The prefix may itself be a macro; it is expanded before the digits are pasted.

#define PERF_GRID_10(X, p) X(p##0) X(p##1) X(p##2) X(p##3) X(p##4) X(p##5) X(p##6) X(p##7) X(p##8) X(p##9)
#define PERF_GRID_100(X, p)                                                                              \
    PERF_GRID_10(X, p##0) PERF_GRID_10(X, p##1) PERF_GRID_10(X, p##2) PERF_GRID_10(X, p##3)              \
    PERF_GRID_10(X, p##4) PERF_GRID_10(X, p##5) PERF_GRID_10(X, p##6) PERF_GRID_10(X, p##7)              \
    PERF_GRID_10(X, p##8) PERF_GRID_10(X, p##9)
#define PERF_GRID_1000(X, p)                                                                             \
    PERF_GRID_100(X, p##0) PERF_GRID_100(X, p##1) PERF_GRID_100(X, p##2) PERF_GRID_100(X, p##3)          \
    PERF_GRID_100(X, p##4) PERF_GRID_100(X, p##5) PERF_GRID_100(X, p##6) PERF_GRID_100(X, p##7)          \
    PERF_GRID_100(X, p##8) PERF_GRID_100(X, p##9)

#define PERF_PASTE_(a, b) a##b
#define PERF_PASTE(a, b) PERF_PASTE_(a, b)

/// X applied to 1,000 identifiers: prefix followed by 000 to 999.
#define PERF_DECLARE_1000(X, prefix) PERF_GRID_1000(X, prefix)
/// X applied to 100 identifiers: prefix followed by 00 to 99.
#define PERF_DECLARE_100(X, prefix) PERF_GRID_100(X, prefix)

/// The part number of a ten-part suite, given on the compiler's command line.
#ifndef PERF_PART
#define PERF_PART 0
#endif
