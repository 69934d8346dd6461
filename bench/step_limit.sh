#!/usr/bin/env bash
# The step limit's cost in one command: builds quambo in Release mode into
# build-release (as run.sh does) and compares run-mode speed with and without
# --max-steps. Options go to step_limit.py (--runs N). Never run by the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-release"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUAMBO_BENCH=ON \
  -DQUAMBO_TESTS=OFF >/dev/null
ninja -C "$build" quambo >/dev/null

exec python3 "$root/bench/step_limit.py" --binary "$build/src/quambo" "$@"
