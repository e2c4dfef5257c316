#!/usr/bin/env bash
# Build cost of a large table test: generates one translation unit declaring
# a table of N rows (a label and a struct value each) and one ORRIN_TABLE_TEST
# over it, compiles it as the dev preset does (-std=c++23 -g, no optimisation)
# and prints the compiler's user CPU seconds and peak memory per row count.
#
#   perf/table_build.sh [ROOT] [ROWS...]   # default: this checkout, 1000 10000 100000
#
# ROOT is the source tree whose headers are compiled against, so that an
# older tree (`git archive REV runner checks runtime | tar -x -C DIR`) can be
# compared with this one. Nothing here runs in CI.
set -euo pipefail

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
shift || true
counts=("$@")
if [ ${#counts[@]} -eq 0 ]; then counts=(1000 10000 100000); fi
compiler=${CXX:-c++}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%8s %12s %14s\n' rows cpu_seconds peak_mib
for rows in "${counts[@]}"; do
    source="$work/table_$rows.cpp"
    {
        echo '#include "runner/test.h"'
        echo 'namespace big {'
        echo 'struct Case { int input; int expected; };'
        echo 'const auto cases = orrin::rows<Case>({'
        for ((i = 0; i < rows; ++i)); do echo "    {\"row $i\", {$i, $((i * 2))}},"; done
        echo '});'
        echo 'ORRIN_TABLE_TEST(doubles, cases) {'
        echo '    orrin::assert_eq(row.input * 2, row.expected);'
        echo '    return {};'
        echo '}'
        echo '}  // namespace big'
    } >"$source"
    measured=$(/usr/bin/time -f "%U %M" "$compiler" -std=c++23 -g -I"$root" -c "$source" -o "$work/table.o" 2>&1 >/dev/null |
               tail -n 1)
    read -r seconds kib <<<"$measured"
    printf '%8s %12s %14s\n' "$rows" "$seconds" "$((kib / 1024))"
done
