#!/usr/bin/env bash
# What ORRIN_TEST_ISOLATION costs, whole processes in interleaved rounds
# (perf_rounds: every ratio is formed per round, from neighbouring runs, and
# printed as the median and range of those per-round ratios):
#   - restart without a crash against thread: 10,000 trivial tests (perf_orrin_many,
#     target <= 1.15x) and 200 tests of 2 ms CPU each (perf_orrin_cpu, target <= 1.05x);
#   - restart with one crash against restart without (perf_orrin_crash), beside the
#     cost of one worker start (perf_orrin_one under restart against thread);
#   - process against thread per test, serial, on the first PROCESS_TESTS tests of
#     perf_orrin_many, against a GoogleTest executable started once per test
#     (perf_gtest_one, target <= 1.5x of it);
#   - process mode against CTest's process per test: CTEST_TESTS tests of
#     perf_orrin_many, one CTest entry each as orrin_discover_tests makes them, ctest -j2.
#
# Usage: perf/isolation.sh [BUILD_DIR]      (default: build/release; perf_programs built)
# Environment: ROUNDS (default 10), WARMUP (default 2), CTEST_TESTS (default 200),
# PROCESS_TESTS (default 1000: t0000 to t0999).
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$(realpath -m "${1:-$source_dir/build/release}")
bin=$build_dir/perf
rounds=${ROUNDS:-10}
warmup=${WARMUP:-2}
ctest_tests=${CTEST_TESTS:-200}
process_tests=${PROCESS_TESTS:-1000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

command -v ctest >/dev/null || { echo "isolation.sh: ctest is missing" >&2; exit 1; }
for program in perf_rounds perf_orrin_many perf_orrin_cpu perf_orrin_crash perf_orrin_one perf_gtest_one; do
  [ -x "$bin/$program" ] || { echo "isolation.sh: $bin/$program is missing (build perf_programs)" >&2; exit 1; }
done

STATS_DIGITS=4
source "$source_dir/perf/rounds_common.sh"
print_header

# The first names of perf_orrin_many, for the process-per-test groups.
"$bin/perf_orrin_many" --list 2>/dev/null | sed -n 's/: test$//p' >"$work/all_names"
head -n "$ctest_tests" "$work/all_names" >"$work/ctest_names"
head -n "$process_tests" "$work/all_names" >"$work/process_names"
{
  while read -r name; do
    echo "add_test([=[$name]=] \"$bin/perf_orrin_many\" --exact [=[$name]=])"
  done <"$work/ctest_names"
} >"$work/CTestTestfile.cmake"
ctest_names=$(tr '\n' ' ' <"$work/ctest_names")
process_names=$(tr '\n' ' ' <"$work/process_names")

group many "$rounds" <<EOF
many_thread /dev/null ORRIN_TEST_ISOLATION=thread -- $bin/perf_orrin_many
many_restart /dev/null ORRIN_TEST_ISOLATION=restart -- $bin/perf_orrin_many
EOF

group cpu "$rounds" <<EOF
cpu_thread /dev/null ORRIN_TEST_ISOLATION=thread -- $bin/perf_orrin_cpu
cpu_restart /dev/null ORRIN_TEST_ISOLATION=restart -- $bin/perf_orrin_cpu
EOF

group crash "$rounds" failing <<EOF
crash_none /dev/null ORRIN_TEST_ISOLATION=restart -- $bin/perf_orrin_crash
crash_one /dev/null PERF_CRASH=1 ORRIN_TEST_ISOLATION=restart -- $bin/perf_orrin_crash
one_thread /dev/null ORRIN_TEST_ISOLATION=thread -- $bin/perf_orrin_one
one_restart /dev/null ORRIN_TEST_ISOLATION=restart -- $bin/perf_orrin_one
EOF

group process "$rounds" <<EOF
serial_thread /dev/null ORRIN_TEST_ISOLATION=thread -- $bin/perf_orrin_many --exact --test-threads=1 $process_names
serial_process /dev/null ORRIN_TEST_ISOLATION=process -- $bin/perf_orrin_many --exact --test-threads=1 $process_names
gtest_one /dev/null -- $bin/perf_gtest_one
EOF

group ctest "$rounds" <<EOF
ctest_j2 /dev/null -- $(command -v ctest) --test-dir $work -j2 --quiet
process_j2 /dev/null ORRIN_TEST_ISOLATION=process -- $bin/perf_orrin_many --exact --test-threads=2 $ctest_names
EOF

# ratio GROUP EXPRESSION: "median (min-max)" of EXPRESSION over the rounds.
ratio() {
  local median low high
  read -r median low high < <(stats "$1" "$2")
  echo "$median ($low-$high)"
}

echo "median (range) over rounds"
echo "wall s, thread, 10,000 trivial:            $(ratio many 'w["many_thread"]')"
echo "wall s, restart, 10,000 trivial:           $(ratio many 'w["many_restart"]')"
echo "restart / thread, 10,000 trivial, wall:    $(ratio many 'w["many_restart"] / w["many_thread"]')  (target <= 1.15)"
echo "restart / thread, 10,000 trivial, CPU:     $(ratio many 'c["many_restart"] / c["many_thread"]')"
echo "restart / thread, 200 tests of 2 ms, wall: $(ratio cpu 'w["cpu_restart"] / w["cpu_thread"]')  (target <= 1.05)"
echo "one worker start (s):                      $(ratio crash 'w["one_restart"] - w["one_thread"]')"
echo "one crash over none, restart (s):          $(ratio crash 'w["crash_one"] - w["crash_none"]')"
echo "one crash / none, restart, wall:           $(ratio crash 'w["crash_one"] / w["crash_none"]')"
echo "process over thread per test, serial (s):  $(ratio process "(w[\"serial_process\"] - w[\"serial_thread\"]) / $process_tests")"
echo "that / one GoogleTest one-test process:    $(ratio process "(w[\"serial_process\"] - w[\"serial_thread\"]) / $process_tests / w[\"gtest_one\"]")  (target <= 1.5)"
echo "process mode / ctest -j2, $ctest_tests tests, wall: $(ratio ctest 'w["process_j2"] / w["ctest_j2"]')"
echo "load:    $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at the end"
