#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++-19 straight from the sources they
# need (not through the main CMake build), against GCC 12's standard library.
# Usage: fuzz/build.sh [OUTPUT_DIRECTORY]   (default: build-fuzz)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-fuzz}
mkdir -p "$out"
cxx=${CXX_FUZZ:-clang++-19}
flags=(-std=c++23 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer -I"$root")
# backtrace.h ships with GCC; searched after clang's own headers.
gcc_include=$(g++ -print-file-name=include)
libbacktrace=$(g++ -print-file-name=libbacktrace.a)

terminal=("$root/runner/terminal/terminal_description.cpp" "$root/runner/terminal/capability_expansion.cpp")
"$cxx" "${flags[@]}" "$root/fuzz/terminal_description_fuzz.cpp" "${terminal[@]}" -o "$out/terminal_description_fuzz"
"$cxx" "${flags[@]}" "$root/fuzz/capability_expansion_fuzz.cpp" "${terminal[@]}" -o "$out/capability_expansion_fuzz"

runtime=()
for source in "$root"/runtime/*.cpp "$root"/checks/*.cpp "$root"/runner/records/*.cpp "$root"/runner/options/*.cpp; do
  case "$source" in *_test.cpp) continue ;; esac
  runtime+=("$source")
done
# The runtime records the status a test passes to exit(), quick_exit(), _exit()
# and _Exit(): its link options, as CMake and Bazel give them.
exit_recording=(-Wl,--wrap=exit -Wl,--wrap=quick_exit -Wl,--undefined=__wrap_exit -Wl,--undefined=__wrap_quick_exit
                -Wl,--wrap=_exit -Wl,--wrap=_Exit -Wl,--undefined=__wrap__exit -Wl,--undefined=__wrap__Exit)
"$cxx" "${flags[@]}" -idirafter "$gcc_include" "$root/fuzz/command_line_fuzz.cpp" "${runtime[@]}" \
  "$libbacktrace" -lpthread "${exit_recording[@]}" -o "$out/command_line_fuzz"
echo "fuzz targets in $out"
