#!/usr/bin/env bash
# What ORRIN_TEST_ISOLATION costs, measured with hyperfine, one ratio per target:
#   - restart without a crash against thread: 10,000 trivial tests (perf_orrin_many,
#     target <= 1.15x) and 200 tests of 2 ms CPU each (perf_orrin_cpu, target <= 1.05x);
#   - restart with one crash against restart without (perf_orrin_crash): at most one
#     process start and the re-runs of the tests that ran beside the culprit;
#   - process against thread per test (perf_orrin_many, serial), against a GoogleTest
#     executable started once per test (perf_gtest_one: a process per test, target
#     <= 1.5x of it) and against CTest's process per test (orrin_discover_tests,
#     ctest -j2 over CTEST_TESTS tests of perf_orrin_many).
#
# Usage: perf/isolation.sh [BUILD_DIR]      (default: build/release; perf_programs built)
# Environment: RUNS (default 10), WARMUP (default 2), CTEST_TESTS (default 200).
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$(realpath -m "${1:-$source_dir/build/release}")
bin=$build_dir/perf
runs=${RUNS:-10}
warmup=${WARMUP:-2}
ctest_tests=${CTEST_TESTS:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in hyperfine jq; do
  command -v "$tool" >/dev/null || { echo "isolation.sh: $tool is missing" >&2; exit 1; }
done

echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) processors available; load $(cut -d' ' -f1-3 /proc/loadavg) at start"
echo "build:   $build_dir"
echo

# measure NAME COMMAND...: mean wall seconds of hyperfine's runs, kept in $work/NAME.
measure() {
  local name=$1
  shift
  hyperfine -N --warmup "$warmup" --runs "$runs" -i --export-json "$work/$name.json" "$*" >/dev/null 2>&1
  jq -r '.results[0].mean' "$work/$name.json" >"$work/$name"
  printf '%-28s %8.4f s\n' "$name" "$(cat "$work/$name")"
}
ratio() { awk -v a="$(cat "$work/$1")" -v b="$(cat "$work/$2")" 'BEGIN { printf "%.3f", a / b }'; }

measure many_thread env ORRIN_TEST_ISOLATION=thread "$bin/perf_orrin_many"
measure many_restart env ORRIN_TEST_ISOLATION=restart "$bin/perf_orrin_many"
measure cpu_thread env ORRIN_TEST_ISOLATION=thread "$bin/perf_orrin_cpu"
measure cpu_restart env ORRIN_TEST_ISOLATION=restart "$bin/perf_orrin_cpu"
measure crash_none env ORRIN_TEST_ISOLATION=restart "$bin/perf_orrin_crash"
measure crash_one env PERF_CRASH=1 ORRIN_TEST_ISOLATION=restart "$bin/perf_orrin_crash"
measure one_thread "$bin/perf_orrin_one"
measure one_restart env ORRIN_TEST_ISOLATION=restart "$bin/perf_orrin_one"
measure gtest_one "$bin/perf_gtest_one"
measure many_serial_thread env ORRIN_TEST_ISOLATION=thread "$bin/perf_orrin_many" --test-threads=1
measure many_serial_process env ORRIN_TEST_ISOLATION=process "$bin/perf_orrin_many" --test-threads=1
measure many_process env ORRIN_TEST_ISOLATION=process "$bin/perf_orrin_many"

# CTest's process per test: one CTest entry per test, as orrin_discover_tests makes them.
"$bin/perf_orrin_many" --list 2>/dev/null | sed -n 's/: test$//p' | head -n "$ctest_tests" >"$work/names"
{
  while read -r name; do
    echo "add_test([=[$name]=] \"$bin/perf_orrin_many\" --exact [=[$name]=])"
  done <"$work/names"
} >"$work/CTestTestfile.cmake"
measure ctest_j2 ctest --test-dir "$work" -j2 --quiet
measure ctest_same_process env ORRIN_TEST_ISOLATION=process "$bin/perf_orrin_many" --exact --test-threads=2 \
  $(tr '\n' ' ' <"$work/names")

echo
per_test_process=$(awk -v p="$(cat "$work/many_serial_process")" -v t="$(cat "$work/many_serial_thread")" \
  'BEGIN { printf "%.6f", (p - t) / 10000 }')
echo "restart / thread, 10,000 trivial tests:       $(ratio many_restart many_thread)  (target <= 1.15)"
echo "restart / thread, 200 tests of 2 ms:          $(ratio cpu_restart cpu_thread)  (target <= 1.05)"
echo "restart with one crash / without:             $(ratio crash_one crash_none);" \
  "one process start: $(awk -v a="$(cat "$work/one_restart")" -v b="$(cat "$work/one_thread")" 'BEGIN { printf "%.4f s", a - b }')," \
  "extra: $(awk -v a="$(cat "$work/crash_one")" -v b="$(cat "$work/crash_none")" 'BEGIN { printf "%.4f s", a - b }')"
echo "process: cost per test over thread (serial):  ${per_test_process} s"
echo "process per test / GoogleTest one-test process: $(awk -v a="$per_test_process" -v b="$(cat "$work/gtest_one")" 'BEGIN { printf "%.3f", a / b }')  (target <= 1.5)"
echo "process mode / ctest -j2, $ctest_tests tests:       $(ratio ctest_same_process ctest_j2)"
