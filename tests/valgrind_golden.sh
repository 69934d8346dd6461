#!/usr/bin/env bash
# Runs the golden end-to-end cases, and the file-fault cases, with the quambo
# binary under valgrind: an invalid read or write, a jump on uninitialised
# memory or a bad free makes valgrind end the binary with status 99, which
# fails the case. Uses the normal (not the sanitizer) build; four shards run
# side by side to keep it quick.
#   bash tests/valgrind_golden.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if ! command -v valgrind >/dev/null; then
  echo "valgrind_golden: valgrind is not installed" >&2
  exit 1
fi
export QUAMBO_TEST_WRAPPER="valgrind --error-exitcode=99 -q --leak-check=no"
export GTEST_TOTAL_SHARDS=4
logs=$(mktemp -d)
pids=()
for shard in 0 1 2 3; do
  GTEST_SHARD_INDEX=$shard "$build/tests/quambo_tests" --gtest_filter='Golden/*:FileFaults.*' \
    >"$logs/$shard.log" 2>&1 &
  pids+=($!)
done
failed=0
for shard in 0 1 2 3; do
  if ! wait "${pids[$shard]}"; then
    failed=1
    cat "$logs/$shard.log"
  fi
done
passed=$(cat "$logs"/*.log | grep -c '^\[       OK \]' || true)
rm -rf "$logs"
if [ "$failed" -ne 0 ]; then
  echo "valgrind_golden: FAILED"
  exit 1
fi
echo "valgrind_golden: $passed cases clean under valgrind"
