# Sourced by the perf scripts that time whole processes in interleaved rounds
# (perf_rounds). They set: bin (the perf programs), work (a scratch folder),
# rounds and warmup; STATS_DIGITS (default 3) sets the decimals of stats.

# print_header: the date, the machine, its load and the rounds, to standard output.
print_header() {
  echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "machine: $(nproc) processors available, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
  echo "load:    $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at start"
  echo "rounds:  $rounds measured after $warmup warm-up rounds per group"
  echo
}

# group NAME ROUNDS [failing]: runs the command lines on standard input in
# interleaved rounds. With "failing", a command may exit with a failure on
# purpose (perf_rounds then exits with 1), and the group goes on.
group() {
  cat >"$work/$1.commands"
  echo "running $1 ..." >&2
  if [ "${3:-}" = failing ]; then
    "$bin/perf_rounds" "$2" "$warmup" "$work/$1.commands" >"$work/$1.tsv" 2>"$work/$1.stderr" || true
  else
    "$bin/perf_rounds" "$2" "$warmup" "$work/$1.commands" >"$work/$1.tsv"
  fi
}

# stats GROUP EXPRESSION: "median min max" of EXPRESSION over the rounds. In the
# expression, w["name"] is a command's wall time (s), c["name"] its CPU time (s)
# and m["name"] its peak resident memory (KiB) in that round.
stats() {
  awk -v OFS=' ' '
    { wall[$1, $2] = $3; cpu[$1, $2] = $4; rss[$1, $2] = $5; if ($1 + 1 > n) n = $1 + 1; names[$2] = 1 }
    END {
      for (r = 0; r < n; ++r) {
        delete w; delete c; delete m
        for (name in names) { w[name] = wall[r, name]; c[name] = cpu[r, name]; m[name] = rss[r, name] }
        print ('"$2"')
      }
    }' "$work/$1.tsv" | sort -g | awk -v digits="${STATS_DIGITS:-3}" '
    { v[NR] = $1 }
    END {
      median = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.*f %.*f %.*f\n", digits, median, digits, v[1], digits, v[NR]
    }'
}
