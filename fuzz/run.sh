#!/usr/bin/env bash
# Builds the fuzz targets, then runs each for SECONDS from its seed corpus.
# Exits non-zero when a target finds a crash, leak, hang or sanitizer report;
# the reproducer is left in build-fuzz/findings/.
# Usage: fuzz/run.sh SECONDS
set -euo pipefail
seconds=${1:?usage: fuzz/run.sh SECONDS}
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build-fuzz
bash "$root/fuzz/build.sh" "$out"
mkdir -p "$out/findings"

status=0
for target in terminal_description:terminfo capability_expansion:capability command_line:command_line; do
  name=${target%%:*}
  seeds=$root/fuzz/corpus/${target#*:}
  # New inputs go to a scratch corpus so the checked-in seeds stay small.
  work=$out/corpus/$name
  mkdir -p "$work"
  echo "== $name for ${seconds}s"
  if ! "$out/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
        -artifact_prefix="$out/findings/${name}-" -print_final_stats=1 "$work" "$seeds" 2>&1 | tee "$out/$name.log" | tail -15; then
    status=1
  fi
done
exit $status
