#!/usr/bin/env bash
# CI step: builds the runner under Bazel and runs a sharded test through it.
# Checks that every shard of tests:fixture_shards (40 tests, 4 shards) passed,
# that their test.logs name each of the 40 tests exactly once (also with the
# shards balanced by tests/durations, tests:fixture_shards_balanced), that each
# shard's test.xml is the runner's JUnit document and validates against the
# schema, that each shard touched its status file, and that a failing test
# (tests:fixture_shards_failing) fails its own shard and no other.
# Bazel's output tree stays in build/bazel, so nothing outside the checkout
# is written. Prints how long the step took.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
started=$SECONDS

missing() {
  if [ -n "${CI:-}" ]; then
    echo "bazel check: FAIL: $1 is missing" >&2
    exit 1
  fi
  echo "bazel check: skipped: $1 is missing" >&2
  exit 0
}
command -v bazel >/dev/null || missing "bazel (Debian package bazel-bootstrap)"
[ -d /usr/share/bazel/rules/java ] || missing "rules_java (Debian package bazel-rules-java)"
command -v xmllint >/dev/null || missing "xmllint"
schema="$root/../shared/junit/junit-10.xsd"
[ -f "$schema" ] || missing "$schema"

failures=0
fail() {
  echo "bazel check: FAIL: $*" >&2
  failures=$((failures + 1))
}

# One server for the step's three commands, shut down at the end (and idle
# for a minute at most should the step be killed).
bazel_run() {
  bazel --output_user_root="$root/build/bazel" --max_idle_secs=60 "$@"
}
trap 'bazel_run shutdown 2>/dev/null || true' EXIT

shards=4
testlogs="$(bazel_run info bazel-testlogs 2>/dev/null)"

# --- every shard passes, each test runs exactly once -----------------------
if ! bazel_run test --nocache_test_results //tests:fixture_shards; then
  fail "tests:fixture_shards did not pass"
fi
expected="$(for k in $(seq -w 1 40); do echo "shards::t$k"; done)"
ran=""
for ((index = 0; index < shards; index++)); do
  dir="$testlogs/tests/fixture_shards/shard_$((index + 1))_of_$shards"
  log="$dir/test.log"
  xml="$dir/test.xml"
  [ -f "$log" ] || { fail "$log is missing"; continue; }
  grep -q "^test result: ok\. " "$log" || fail "shard $index did not pass: $(tail -3 "$log")"
  ran+="$(sed -n 's/^test \(shards::t[0-9]*\) \.\.\. ok$/\1/p' "$log")"$'\n'
  if [ -f "$xml" ]; then
    grep -q '<testsuite name="test" package="test" id="0"' "$xml" ||
      fail "$xml is not the runner's JUnit document"
    xmllint --noout --schema "$schema" "$xml" 2>/dev/null || fail "$xml does not validate against $schema"
  else
    fail "$xml is missing"
  fi
  # Bazel names the status file TEST_SHARD_STATUS_FILE test.shard, beside test.log.
  [ -f "$dir/test.shard" ] || fail "shard $index left no status file $dir/test.shard"
done
duplicates="$(printf '%s' "$ran" | sed '/^$/d' | sort | uniq -d)"
[ -z "$duplicates" ] || fail "tests ran in more than one shard: $duplicates"
[ "$(printf '%s' "$ran" | sed '/^$/d' | sort)" = "$expected" ] ||
  fail "the shards' logs do not name each of the 40 tests once: $(printf '%s' "$ran" | sed '/^$/d' | sort | tr '\n' ' ')"

# --- shards balanced by recorded durations: still each test once -----------
if ! bazel_run test --nocache_test_results //tests:fixture_shards_balanced; then
  fail "tests:fixture_shards_balanced did not pass"
fi
ran=""
for ((index = 0; index < shards; index++)); do
  log="$testlogs/tests/fixture_shards_balanced/shard_$((index + 1))_of_$shards/test.log"
  [ -f "$log" ] || { fail "$log is missing"; continue; }
  grep -q "^test result: ok\. " "$log" || fail "balanced shard $index did not pass: $(tail -3 "$log")"
  shard_ran="$(sed -n 's/^test \(shards::t[0-9]*\) \.\.\. ok$/\1/p' "$log")"
  # The four longest tests of tests/durations lead four different shards.
  slow=$(grep -c '^shards::t\(01\|05\|09\|13\)$' <<<"$shard_ran" || true)
  [ "$slow" -eq 1 ] || fail "balanced shard $index ran $slow of the four longest tests, not one"
  ran+="$shard_ran"$'\n'
done
duplicates="$(printf '%s' "$ran" | sed '/^$/d' | sort | uniq -d)"
[ -z "$duplicates" ] || fail "balanced: tests ran in more than one shard: $duplicates"
[ "$(printf '%s' "$ran" | sed '/^$/d' | sort)" = "$expected" ] ||
  fail "balanced: the shards' logs do not name each of the 40 tests once: $(printf '%s' "$ran" | sed '/^$/d' | sort | tr '\n' ' ')"

# --- a failing test fails its own shard only --------------------------------
if bazel_run test --nocache_test_results //tests:fixture_shards_failing; then
  fail "tests:fixture_shards_failing passed although shards::t17 fails"
fi
for ((index = 0; index < shards; index++)); do
  log="$testlogs/tests/fixture_shards_failing/shard_$((index + 1))_of_$shards/test.log"
  [ -f "$log" ] || { fail "$log is missing"; continue; }
  if [ "$index" -eq 0 ]; then
    grep -q "^test shards::t17 \.\.\. FAILED$" "$log" || fail "shard 0 did not report shards::t17 failing"
    grep -q "^test result: FAILED\. 9 passed; 1 failed" "$log" || fail "shard 0 did not fail as expected"
  else
    grep -q "^test result: ok\. " "$log" || fail "shard $index failed although its tests pass"
  fi
done

# --- orrin-tests: its test's source position is relative to the root -------
# Under CMake the test target is given its root (ORRIN_SOURCE_ROOT); Bazel
# compiles with paths relative to the workspace, so the listing must match
# without one.
if bazel_run build //crates/orrin-tests/src:orrin-tests; then
  line=$(grep -n "ORRIN_TEST(randomized_binding_values_follow_logical_slice_order" crates/orrin-tests/src/main.cpp | cut -d: -f1)
  listing="$(ORRIN_PREVIEW_FEATURES=1 bazel-bin/crates/orrin-tests/src/orrin-tests -Z unstable-options --list --format json)"
  grep -q "\"source_path\": \"crates/orrin-tests/src/main.cpp\", \"start_line\": $line, \"start_col\": 12," <<<"$listing" ||
    fail "orrin-tests under Bazel lists another source position: $listing"
else
  fail "orrin-tests does not build under Bazel"
fi

elapsed=$((SECONDS - started))
if ((failures)); then
  echo "bazel check: $failures failure(s), ${elapsed}s" >&2
  exit 1
fi
echo "bazel check: ok (4 shards, 40 tests, each once, by position and by durations; failing shard isolated), ${elapsed}s"
