#!/usr/bin/env bash
# Whole-process comparison of the runner with GoogleTest and with the floor of
# a thread per test, one ratio per target.
#
# Usage: perf/compare.sh [BUILD_DIR]        (default: build/release)
# Environment: ROUNDS (default 10) measured rounds per group, WARMUP (default
#              2) warm-up rounds; SKIP_BUILD=1 reuses an existing build as it
#              is; CAPTURE_MIB (default 32) the captured output of the JUnit
#              against JSON comparison; KEEP=DIR keeps the raw timings there.
#
# Every ratio comes from interleaved rounds: each round runs every command of
# its group once (perf_rounds), a ratio is formed per round from runs that
# shared the machine's state, and the median and the range of those per-round
# ratios are printed. Each round of the parallel groups also runs a two-thread
# CPU burn; its CPU time over its wall time is the number of processors that
# round actually got. When it is below 1.8 the targets that need two
# processors cannot be judged, and the script says so instead of judging them.
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$(realpath -m "${1:-$source_dir/build/release}")
rounds=${ROUNDS:-10}
warmup=${WARMUP:-2}
capture_mib=${CAPTURE_MIB:-32}

for tool in awk sort cmake; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing" >&2; exit 1; }
done

if [ -z "${SKIP_BUILD:-}" ]; then
  (cd "$source_dir" && cmake --preset release -B "$build_dir" >/dev/null)
  cmake --build "$build_dir" --target perf_programs
fi

bin=$build_dir/perf
orrin_tests=$build_dir/crates/orrin-tests/src/orrin-tests
work=${KEEP:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
preview="ORRIN_PREVIEW_FEATURES=1"

source "$source_dir/perf/rounds_common.sh"
print_header

# The processor probe: its CPU over its wall time is what the round got.
probe="processors /dev/null -- $bin/perf_processors 100"

group startup "$((rounds * 3))" <<EOF
orrin_one /dev/null -- $bin/perf_orrin_one
gtest_one /dev/null -- $bin/perf_gtest_one
orrin_tests /dev/null -- $orrin_tests
gtest_same_body /dev/null -- $bin/perf_gtest_logical_order
EOF

group many "$rounds" <<EOF
$probe
orrin_many /dev/null -- $bin/perf_orrin_many
orrin_many_serial /dev/null -- $bin/perf_orrin_many --test-threads=1
gtest_many /dev/null -- $bin/perf_gtest_many
orrin_one /dev/null -- $bin/perf_orrin_one
gtest_one /dev/null -- $bin/perf_gtest_one
floor_pinned /dev/null -- $bin/perf_thread_floor 10000 --pin
floor_spread /dev/null -- $bin/perf_thread_floor 10000
floor_none /dev/null -- $bin/perf_thread_floor 0
EOF

group cpu "$rounds" <<EOF
$probe
orrin_cpu /dev/null -- $bin/perf_orrin_cpu
gtest_cpu /dev/null -- $bin/perf_gtest_cpu
EOF

group junit "$rounds" <<EOF
$probe
orrin_junit $work/orrin.xml $preview -- $bin/perf_orrin_many -Z unstable-options --format junit
gtest_xml /dev/null -- $bin/perf_gtest_many --gtest_output=xml:$work/gtest.xml
EOF

group capture "$(( (rounds + 2) / 3 ))" <<EOF
capture_junit $work/capture.xml $preview PERF_CAPTURE_MIB=$capture_mib -- $bin/perf_orrin_capture -Z unstable-options --format junit
capture_json $work/capture.json $preview PERF_CAPTURE_MIB=$capture_mib -- $bin/perf_orrin_capture -Z unstable-options --format json
EOF

# row LABEL GROUP EXPRESSION TARGET PARALLEL: one line of the table.
processors_too_few() { awk -v p="$1" 'BEGIN { exit !(p < 1.8) }'; }
row() {
  local label=$1 group=$2 expression=$3 target=$4 parallel=$5
  read -r median low high < <(stats "$group" "$expression")
  local verdict=""
  if [ -n "$target" ]; then
    verdict=$(awk -v v="$median" -v t="$target" 'BEGIN { print (v <= t) ? "met" : "MISSED" }')
    if [ "$parallel" = yes ]; then
      read -r processors _ < <(stats "$group" 'c["processors"] / w["processors"]')
      processors_too_few "$processors" && verdict="cannot be judged: $processors processors"
    fi
    target="<= $target"
  fi
  printf '  %-52s %9s %9s-%-9s %-8s %s\n' "$label" "$median" "$low" "$high" "$target" "$verdict"
}

echo "Processors the rounds got (two-thread burn, CPU / wall): median, min-max"
for g in many cpu junit; do
  printf '  %-52s %s\n' "$g" "$(stats "$g" 'c["processors"] / w["processors"]')"
done
echo

per_test() { echo "(w[\"$1\"] - w[\"$2\"]) / 10000 * 1e6"; }
echo "Figures (median, min-max over rounds)"
printf '  %-52s %9s %19s\n' "" median min-max
row "one trivial test, runner, ms" startup 'w["orrin_one"] * 1e3' "" no
row "one trivial test, GoogleTest, ms" startup 'w["gtest_one"] * 1e3' "" no
row "orrin-tests, ms" startup 'w["orrin_tests"] * 1e3' "" no
row "orrin-tests' body under GoogleTest, ms" startup 'w["gtest_same_body"] * 1e3' "" no
row "10,000 tests, runner, us per test" many "$(per_test orrin_many orrin_one)" "" no
row "10,000 tests, runner --test-threads=1, us per test" many "$(per_test orrin_many_serial orrin_one)" "" no
row "10,000 tests, GoogleTest, us per test" many "$(per_test gtest_many gtest_one)" "" no
row "create+join, pinned to one processor, us" many "$(per_test floor_pinned floor_none)" "" no
row "create+join, spread by the kernel, us" many "$(per_test floor_spread floor_none)" "" no
row "200 x 2 ms CPU, runner, ms" cpu 'w["orrin_cpu"] * 1e3' "" no
row "200 x 2 ms CPU, GoogleTest, ms" cpu 'w["gtest_cpu"] * 1e3' "" no
row "10,000 tests to JUnit, runner, ms" junit 'w["orrin_junit"] * 1e3' "" no
row "10,000 tests to XML, GoogleTest, ms" junit 'w["gtest_xml"] * 1e3' "" no
row "failing test, $capture_mib MiB captured, JUnit, ms" capture 'w["capture_junit"] * 1e3' "" no
row "failing test, $capture_mib MiB captured, JSON, ms" capture 'w["capture_json"] * 1e3' "" no
row "peak memory per registered test, runner, KiB" many '(m["orrin_many"] - m["orrin_one"]) / 10000' "" no
row "peak memory per registered test, GoogleTest, KiB" many '(m["gtest_many"] - m["gtest_one"]) / 10000' "" no
echo

echo "Targets (ratio per round: median, min-max)"
row "one trivial test, runner / GoogleTest" startup 'w["orrin_one"] / w["gtest_one"]' 1.0 no
row "orrin-tests / its body under GoogleTest" startup 'w["orrin_tests"] / w["gtest_same_body"]' 1.05 no
row "10,000 tests per test, runner / GoogleTest" many \
  "($(per_test orrin_many orrin_one)) / ($(per_test gtest_many gtest_one))" 5 yes
row "10,000 tests per test, runner / pinned create+join" many \
  "($(per_test orrin_many orrin_one)) / ($(per_test floor_pinned floor_none))" 1.2 yes
row "200 x 2 ms CPU, runner / GoogleTest" cpu 'w["orrin_cpu"] / w["gtest_cpu"]' 0.53 yes
row "10,000 tests, runner JUnit / GoogleTest XML" junit 'w["orrin_junit"] / w["gtest_xml"]' 1.0 no
row "$capture_mib MiB captured, JUnit / JSON" capture 'w["capture_junit"] / w["capture_json"]' 2 no
row "peak memory per registered test, KiB" many '(m["orrin_many"] - m["orrin_one"]) / 10000' 0.6 no
echo "  (also shown: runner --test-threads=1 / GoogleTest per test: $(stats many \
  "($(per_test orrin_many_serial orrin_one)) / ($(per_test gtest_many gtest_one))"))"
echo
echo "load:    $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at end"
