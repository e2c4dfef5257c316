#!/usr/bin/env bash
# Build cost of a large table test: generates one translation unit declaring
# a table of N rows (a label and a struct value each) and one ORRIN_TABLE_TEST
# over it, compiles it with the dev preset's flags (-std=c++23 -O0 -g and its
# warnings) and prints the compiler's user CPU seconds and peak memory per row
# count.
#
#   perf/table_build.sh [ROOT] [ROWS...]   # default: this checkout, 1000 10000 100000
#
# TABLE_FORM chooses how the table is written:
#   data  (default) constexpr orrin::DataRow<Case> cases[] = {{"row 0", {0, 0}}, ...};
#   rows            const auto cases = orrin::rows<Case>({{"row 0", {0, 0}}, ...});
# The rows form generates code for every row: keep it to 10,000 rows or fewer.
# TABLE_FLAGS replaces the optimisation and debug flags ("-O2 -g" for the
# release preset's). ROOT is the source tree whose headers are compiled
# against, so that an older tree (`git archive REV runner checks runtime |
# tar -x -C DIR`) can be compared with this one (the rows form only, before
# DataRow existed). The compilations run one after another. Nothing here runs
# in CI.
set -euo pipefail

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
shift || true
counts=("$@")
if [ ${#counts[@]} -eq 0 ]; then counts=(1000 10000 100000); fi
form=${TABLE_FORM:-data}
read -r -a flags <<<"${TABLE_FLAGS:--O0 -g}"
case $form in
data | rows) ;;
*) echo "table_build.sh: TABLE_FORM is data or rows, not '$form'" >&2; exit 2 ;;
esac
compiler=${CXX:-c++}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%6s %8s %12s %10s\n' form rows cpu_seconds peak_mib
for rows in "${counts[@]}"; do
    source="$work/table_$rows.cpp"
    {
        echo '#include "runner/test.h"'
        echo 'namespace big {'
        echo 'struct Case { int input; int expected; };'
        if [ "$form" = data ]; then
            echo 'constexpr orrin::DataRow<Case> cases[] = {'
        else
            echo 'const auto cases = orrin::rows<Case>({'
        fi
        for ((i = 0; i < rows; ++i)); do echo "    {\"row $i\", {$i, $((i * 2))}},"; done
        if [ "$form" = data ]; then echo '};'; else echo '});'; fi
        echo 'ORRIN_TABLE_TEST(doubles, cases) {'
        echo '    orrin::assert_eq(row.input * 2, row.expected);'
        echo '    return {};'
        echo '}'
        echo '}  // namespace big'
    } >"$source"
    measured=$(/usr/bin/time -f "%U %M" "$compiler" -std=c++23 "${flags[@]}" -Wall -Wextra -Wpedantic -Werror \
                   -I"$root" -c "$source" -o "$work/table.o" 2>&1 >/dev/null | tail -n 1)
    read -r seconds kib <<<"$measured"
    printf '%6s %8s %12s %10s\n' "$form" "$rows" "$seconds" "$((kib / 1024))"
done
