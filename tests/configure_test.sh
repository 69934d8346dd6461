#!/usr/bin/env bash
# The README's first command on a machine with only a C++20 compiler, CMake,
# Ninja and toml++: configured without GoogleTest (hidden from CMake here), the
# build says so in one line and builds the program, which runs.
# Usage: configure_test.sh SOURCE_DIR
set -euo pipefail
root=$1
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT

log=$(cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON 2>&1)
echo "$log" | grep -qx -- '-- GoogleTest not found: building the program only, without the tests' || {
  echo "configure did not say that the tests are left out:"
  echo "$log"
  exit 1
}
[ ! -d "$build/tests" ] || { echo "the tests were configured without GoogleTest"; exit 1; }
cmake --build "$build" -j 4 >/dev/null
"$build/src/quambo" --version >/dev/null
echo "the program builds without GoogleTest"
