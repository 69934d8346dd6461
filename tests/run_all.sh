#!/usr/bin/env bash
# Builds QUAMBO twice, normally and with the address and undefined-behaviour
# sanitizers, and runs the whole test suite on both builds (the differential
# suites against the reference models are CTest tests too), with the static
# checks and the end-to-end cases under valgrind on the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
bash tests/static_checks.sh build
bash tests/valgrind_golden.sh build

# The page's tests ran with the normal build; its WebAssembly has no sanitizers.
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUAMBO_SANITIZE=ON \
  -DQUAMBO_WEB_TESTS=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
