#!/usr/bin/env bash
# Whole-process comparison of the runner with GoogleTest.
#
# Usage: perf/compare.sh [BUILD_DIR]        (default: build/release)
# Environment: RUNS (default 10) and WARMUP (default 3) per command;
#              SKIP_BUILD=1 reuses an existing build as it is.
#
# Builds the release preset, times every suite with hyperfine (medians of
# whole-process wall time), prints the medians and the ratios with their
# targets, and the peak memory of the 10,000-test suites.
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$(realpath -m "${1:-$source_dir/build/release}")
runs=${RUNS:-10}
warmup=${WARMUP:-3}

for tool in hyperfine jq awk cmake /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

if [ -z "${SKIP_BUILD:-}" ]; then
  (cd "$source_dir" && cmake --preset release -B "$build_dir" >/dev/null)
  cmake --build "$build_dir" --target perf_programs
fi

bin=$build_dir/perf
orrin_tests=$build_dir/crates/orrin-tests/src/orrin-tests
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) processors available, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "load:    $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at start"
echo "runs:    $runs after $warmup warm-up runs each"
echo

# bench FILE [hyperfine options and named commands...]
bench() {
  local file=$1
  shift
  hyperfine -N --style basic --warmup "$warmup" --runs "$runs" --export-json "$work/$file.json" "$@"
  echo
}

bench one \
  -n orrin-tests "$orrin_tests" \
  -n gtest-one "$bin/perf_gtest_one" \
  -n orrin-one "$bin/perf_orrin_one" \
  -n gtest-logical-order "$bin/perf_gtest_logical_order"

# The reports of 10,000 tests go to a real file, not to /dev/null.
bench many --output="$work/many.out" \
  -n orrin-many "$bin/perf_orrin_many" \
  -n gtest-many "$bin/perf_gtest_many" \
  -n orrin-many-serial "$bin/perf_orrin_many --test-threads=1"

bench cpu \
  -n orrin-cpu "$bin/perf_orrin_cpu" \
  -n gtest-cpu "$bin/perf_gtest_cpu"

bench floor -n thread-floor "$bin/perf_thread_floor 10000"

# field NAME KEY: a statistic (seconds) of a named command.
field() {
  jq -r --arg name "$1" --arg key "$2" '.results[] | select(.command == $name) | .[$key]' "$work"/*.json
}
median() { field "$1" median; }
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }
# verdict VALUE TARGET: "met" when VALUE <= TARGET.
verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t) ? "met" : "MISSED" }'; }

echo "Medians (wall, ms) and mean CPU (user + sys, ms):"
for name in orrin-tests gtest-one orrin-one gtest-logical-order orrin-many gtest-many orrin-many-serial \
            orrin-cpu gtest-cpu thread-floor; do
  printf '  %-20s %10s  %10s\n' "$name" "$(calc "$(median "$name") * 1000")" \
    "$(calc "($(field "$name" user) + $(field "$name" system)) * 1000")"
done
echo

tests=10000
r_one=$(calc "$(median orrin-tests) / $(median gtest-one)")
r_same=$(calc "$(median orrin-tests) / $(median gtest-logical-order)")
r_trivial=$(calc "$(median orrin-one) / $(median gtest-one)")
per_orrin=$(calc "$(median orrin-many) / $tests * 1e6")
per_serial=$(calc "$(median orrin-many-serial) / $tests * 1e6")
per_gtest=$(calc "$(median gtest-many) / $tests * 1e6")
per_floor=$(calc "$(median thread-floor) / $tests * 1e6")
r_cpu=$(calc "$(median orrin-cpu) / $(median gtest-cpu)")

echo "Ratios:"
echo "  orrin-tests / one-test gtest             $r_one   (target <= 1.3: $(verdict "$r_one" 1.3))"
echo "  orrin-tests / gtest, same test body      $r_same"
echo "  one trivial test, orrin / gtest          $r_trivial"
echo "  10,000 suite, orrin per test             ${per_orrin} us"
echo "  one create-and-join (thread floor)       ${per_floor} us   (target: orrin per test <= this: $(verdict "$per_orrin" "$per_floor"))"
echo "  10,000 suite, orrin per test, 1 thread   ${per_serial} us"
echo "  10,000 suite, gtest per test             ${per_gtest} us"
echo "  CPU suite orrin / gtest                  $r_cpu   (target <= 0.55 on 2 cores: $(verdict "$r_cpu" 0.55))"
echo

echo "Peak memory (maximum resident set size, KiB):"
for program in perf_orrin_many perf_gtest_many perf_thread_floor; do
  /usr/bin/time -v "$bin/$program" >"$work/rss.out" 2>"$work/rss.txt"
  printf '  %-20s %10s\n' "$program" "$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/rss.txt")"
done
