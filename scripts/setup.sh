#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine.
# GoogleTest, Google Benchmark, CMake, Ninja and GCC 12 (with libbacktrace) are
# expected to be there already; the rest comes from Debian's packages.
set -euo pipefail

packages=(
  cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev
  ncurses-bin ncurses-term    # tput, infocmp, tic and the full terminal database
  libxml2-utils jq            # xmllint and jq check the JUnit and JSON reports
  clang-19 libclang-rt-19-dev # libFuzzer targets
  hyperfine                   # whole-process benchmarks
  bazel-bootstrap bazel-rules-java  # the Bazel build and its sharded test (scripts/bazel_check.sh)
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
