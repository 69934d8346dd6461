#!/usr/bin/env bash
# The README's first command on a machine with only a C++20 compiler, CMake
# and Ninja: configured without GoogleTest and toml++ (hidden from CMake
# here), the build says so, one line each, and builds the program, which
# runs and says what --check lacks.
# Usage: configure_test.sh SOURCE_DIR
set -euo pipefail
root=$1
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT

log=$(cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_IGNORE_PATH=/usr/include 2>&1)
echo "$log" | grep -qx -- '-- GoogleTest not found: building the program only, without the tests' || {
  echo "configure did not say that the tests are left out:"
  echo "$log"
  exit 1
}
echo "$log" | grep -qx -- '-- toml++ not found: building the program without exercise checks (--check)' || {
  echo "configure did not say that the exercise checks are left out:"
  echo "$log"
  exit 1
}
[ ! -d "$build/tests" ] || { echo "the tests were configured without GoogleTest"; exit 1; }
cmake --build "$build" -j 4 >/dev/null
"$build/src/quambo" --version >/dev/null
status=0
"$build/src/quambo" --check "$root/examples/exercises/sum.toml" "$root/examples/count.asm" \
  >/dev/null 2>"$build/check.err" || status=$?
[ "$status" = 2 ] && grep -q "built without toml++" "$build/check.err" || {
  echo "--check without toml++ ended with status $status:"
  cat "$build/check.err"
  exit 1
}
echo "the program builds without GoogleTest"
