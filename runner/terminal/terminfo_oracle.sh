#!/usr/bin/env bash
# Checks the terminal description reader and the capability expander against
# ncurses over the whole installed terminal database plus descriptions compiled
# here with tic for corners the database may lack. Then, for the compiled
# corners and a sample of installed terminals, checks the same results against
# the ncurses tools themselves (infocmp for presence and colors, tput for the
# bytes), since starting a tool per description for the whole database is too slow.
# Usage: terminfo_oracle.sh ORACLE   (the orrin_terminfo_oracle executable)
set -euo pipefail
oracle=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/corners.src" <<'SOURCE'
orrin-no-setab|setaf and colors but no setab,
	colors#8, setaf=\E[3%p1%dm, sgr0=\E[m,
orrin-sgr-only|no sgr0 but sgr,
	colors#8, setaf=\E[3%p1%dm, setab=\E[4%p1%dm,
	sgr=\E[0%?%p1%t;7%;%?%p2%t;4%;m,
orrin-op-only|reset through op alone,
	colors#8, op=\E[39;49m, setaf=\E[3%p1%dm, setab=\E[4%p1%dm,
orrin-no-reset|colours without any reset,
	colors#8, setaf=\E[3%p1%dm, setab=\E[4%p1%dm,
orrin-wide|colors beyond 16 bits,
	colors#0x10000, pairs#0x10000, setaf=\E[38;5;%p1%dm, setab=\E[48;5;%p1%dm, sgr0=\E[m, Tc, XM=\E[?1006h, Zz#7,
orrin-padded|padding around colours,
	colors#8, setaf=$<2>\E[3%p1%dm$<5.5*/>, setab=\E[4%p1%dm, sgr0=\E[m$<3/>,
orrin-arith|colours by arithmetic,
	colors#16, setab=\E[4%p1%dm, sgr0=\E(B\E[m,
	setaf=\E[%?%p1%{8}%<%t%p1%{30}%+%e%p1%'R'%+%;%d%p1%:-3x%p1%#o%gA%PA%p1%c%p1%{2}%/%d%p1%{3}%m%dm,
SOURCE
mkdir "$work/db"
tic -x -o "$work/db" "$work/corners.src" 2> "$work/tic.log" || { cat "$work/tic.log"; exit 1; }
[ "$(od -An -tx1 -N2 "$work/db/o/orrin-wide" | tr -d ' ')" = 1e02 ] || { echo "orrin-wide is not in the extended-number format"; exit 1; }

"$oracle" --lines /usr/share/terminfo /lib/terminfo "$work/db" > "$work/ours"

tools_line() {
  local path=$1 directory name source colors setaf setab reset commands bytes=""
  name=${path##*/}
  directory=${path%/*/*}
  source=$(TERMINFO=$directory infocmp -1 -x "$name")
  colors=$(sed -n 's/^\tcolors#\([0-9a-fA-Fx]*\),$/\1/p' <<< "$source")
  if [ -n "$colors" ]; then colors=$((colors)); else colors=absent; fi
  has() { if grep -q "^	$1=" <<< "$source"; then echo 1; else echo 0; fi; }
  setaf=$(has setaf)
  setab=$(has setab)
  reset=none
  for capability in sgr0 sgr op; do
    if [ "$(has $capability)" = 1 ]; then reset=$capability; break; fi
  done
  commands=""
  if [ "$setaf" = 1 ]; then commands+=$'setaf 1\nsetaf 2\nsetaf 3\nsetaf 6\n'; fi
  # tput sends a string as it stands unless given parameters; sgr is expanded
  # with all nine parameters 0, as the console output expands it.
  if [ "$reset" = sgr ]; then commands+=$'sgr 0 0 0 0 0 0 0 0 0\n'
  elif [ "$reset" != none ]; then commands+="$reset"$'\n'; fi
  if [ -n "$commands" ]; then
    bytes=$(printf '%s' "$commands" | TERMINFO=$directory tput -T "$name" -S | od -An -v -tx1 | tr -d ' \n')
  fi
  echo "$path colors=$colors setaf=$setaf setab=$setab reset=$reset bytes=$bytes"
}

sample=("$work"/db/o/*)
for name in xterm-256color xterm-direct vt100 vt220 linux screen screen-256color tmux-256color rxvt-unicode-256color \
            putty ansi dumb konsole cygwin wy50 st-256color; do
  for directory in /lib/terminfo /usr/share/terminfo; do
    if [ -e "$directory/${name:0:1}/$name" ]; then sample+=("$directory/${name:0:1}/$name"); break; fi
  done
done

failures=0
for path in "${sample[@]}"; do
  expected=$(tools_line "$path")
  actual=$(grep -F "$path colors=" "$work/ours" | head -1)
  if [ "$expected" != "$actual" ]; then
    failures=$((failures + 1))
    printf 'differs from infocmp and tput:\n  tools: %s\n  ours:  %s\n' "$expected" "$actual"
  fi
done
echo "checked ${#sample[@]} descriptions against infocmp and tput: $failures differ"
[ "$failures" -eq 0 ]
