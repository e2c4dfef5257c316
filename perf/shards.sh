#!/usr/bin/env bash
# Simulates a suite run as N shards on N machines: starts the N shards of a
# test executable as N concurrent processes (TEST_TOTAL_SHARDS=N,
# TEST_SHARD_INDEX=i, each writing its JUnit document to XML_OUTPUT_FILE),
# waits for all of them and merges their documents into one, as a build
# engine does with the shards of a remote run. Checks that the merged
# document holds every test once, then times the whole thing with hyperfine.
#
#   perf/shards.sh [BUILD_DIR] [SHARD_COUNTS...]   # default: build/release 1 2 4
#   THREADS=1 perf/shards.sh                      # test threads per shard (default 1:
#                                                 # one core per simulated machine)
#   perf/shards.sh --once N PROGRAM OUT.xml        # one sharded run and merge (used by the timing)
#   perf/shards.sh --balance [BUILD_DIR]           # by position against by recorded durations
#
# --balance runs perf_orrin_skewed (200 tests, a few slow ones) as 4
# concurrent shards: once by position to record each shard's test.xml (the
# setting pointed at an empty folder, so that the shards measure), then
# ROUNDS rounds (default 7) of a run by position and a run balanced by those
# documents (ORRIN_TEST_DURATIONS), in turn. It prints, per way, the median
# over the rounds of the slowest shard's wall time, and checks that each run
# ran each of the 200 tests once.
set -euo pipefail

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# SHARDS PROGRAM OUT_DIR [DURATIONS]: the shards as concurrent processes; each
# writes OUT_DIR/shard_K.xml and OUT_DIR/shard_K.ms (its wall time); prints the slowest.
timed_shards() {
  local shards="$1" program="$2" out="$3" durations="${4:-}"
  local pids=()
  for ((index = 0; index < shards; index++)); do
    (
      start=$(now_ms)
      if [ -n "$durations" ]; then export ORRIN_TEST_DURATIONS="$durations"; fi
      TEST_TOTAL_SHARDS="$shards" TEST_SHARD_INDEX="$index" XML_OUTPUT_FILE="$out/shard_$index.xml" \
        "$program" "--test-threads=${THREADS:-1}" -q >/dev/null
      echo $(($(now_ms) - start)) >"$out/shard_$index.ms"
    ) &
    pids+=("$!")
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  local distinct
  distinct=$(cat "$out"/shard_*.xml | grep -o 'classname="s[0-9]*" name="sleeps"' | sort -u | wc -l)
  local testcases
  testcases=$(cat "$out"/shard_*.xml | grep -o '<testcase ' | wc -l)
  [ "$distinct" -eq 200 ] && [ "$testcases" -eq 200 ] ||
    { echo "the shards ran $testcases testcases, $distinct distinct, not 200 once each" >&2; exit 1; }
  sort -n "$out"/shard_*.ms | tail -1
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

if [ "${1:-}" = "--balance" ]; then
  cd "$(dirname "$0")/.."
  build="${2:-build/release}"
  program="$build/perf/perf_orrin_skewed"
  [ -x "$program" ] || {
    echo "build $program first: cmake --preset release && cmake --build $build --target perf_orrin_skewed" >&2
    exit 1
  }
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/recorded" "$work/run" "$work/none"
  # Pointed at an empty folder, the shards warn, go by position and measure
  # their tests for the documents (without the setting their times are 0).
  timed_shards 4 "$program" "$work/recorded" "$work/none" >/dev/null 2>&1
  rm -f "$work"/recorded/*.ms
  by_position=()
  by_durations=()
  for ((round = 0; round < ${ROUNDS:-7}; round++)); do
    rm -f "$work"/run/*
    by_position+=("$(timed_shards 4 "$program" "$work/run")")
    rm -f "$work"/run/*
    by_durations+=("$(timed_shards 4 "$program" "$work/run" "$work/recorded")")
  done
  position=$(printf '%s\n' "${by_position[@]}" | median)
  durations=$(printf '%s\n' "${by_durations[@]}" | median)
  echo "slowest of 4 shards, median of ${ROUNDS:-7} rounds: by position ${position} ms, by durations ${durations} ms"
  echo "  by position: ${by_position[*]}"
  echo "  by durations: ${by_durations[*]}"
  exit 0
fi

merge_documents() {  # OUT.xml DOCUMENTS...: one <testsuites> holding every shard's <testsuite>
  local out="$1"
  shift
  {
    printf '<?xml version="1.0" encoding="UTF-8"?><testsuites>'
    for document in "$@"; do
      sed -e 's/^<?xml[^>]*?>//' -e 's/<testsuites>//' -e 's/<\/testsuites>//' "$document" | tr -d '\n'
    done
    printf '</testsuites>\n'
  } >"$out"
}

if [ "${1:-}" = "--once" ]; then
  shards="$2" program="$3" out="$4"
  work="$(mktemp -d)"
  pids=()
  for ((index = 0; index < shards; index++)); do
    TEST_TOTAL_SHARDS="$shards" TEST_SHARD_INDEX="$index" XML_OUTPUT_FILE="$work/shard_$index.xml" \
      "$program" "--test-threads=${THREADS:-1}" -q >/dev/null &
    pids+=("$!")
  done
  status=0
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  documents=()
  for ((index = 0; index < shards; index++)); do documents+=("$work/shard_$index.xml"); done
  merge_documents "$out" "${documents[@]}"
  rm -rf "$work"
  exit "$status"
fi

cd "$(dirname "$0")/.."
build="${1:-build/release}"
shift || true
counts=("$@")
((${#counts[@]})) || counts=(1 2 4)
program="$build/perf/perf_orrin_cpu"
[ -x "$program" ] || {
  echo "build $program first: cmake --preset release && cmake --build $build --target perf_orrin_cpu" >&2
  exit 1
}
command -v hyperfine >/dev/null || { echo "hyperfine is missing (scripts/setup.sh)" >&2; exit 1; }

merged="$(mktemp)"
trap 'rm -f "$merged" "$merged.json"' EXIT
for shards in "${counts[@]}"; do
  bash "$0" --once "$shards" "$program" "$merged"
  testcases=$(grep -o '<testcase ' "$merged" | wc -l)
  distinct=$(grep -o 'classname="c[0-9]*" name="burns"' "$merged" | sort -u | wc -l)
  [ "$testcases" -eq 200 ] && [ "$distinct" -eq 200 ] ||
    { echo "$shards shards: merged document holds $testcases testcases, $distinct distinct" >&2; exit 1; }
  if command -v xmllint >/dev/null && [ -f ../shared/junit/junit-10.xsd ]; then
    xmllint --noout --schema ../shared/junit/junit-10.xsd "$merged" 2>/dev/null ||
      { echo "$shards shards: merged document does not validate" >&2; exit 1; }
  fi
done

commands=()
for shards in "${counts[@]}"; do commands+=(-n "$shards shard(s)" "bash perf/shards.sh --once $shards $program $merged"); done
hyperfine --warmup "${WARMUP:-2}" --runs "${RUNS:-10}" --export-json "$merged.json" "${commands[@]}"
jq -r '.results[0].median as $one | .results[] |
  "\(.command): median \(.median * 1000 | floor) ms, speed-up \((($one / .median) * 100 | floor) / 100)"' "$merged.json"
