#!/usr/bin/env bash
# The benchmark suite in one command: builds QUAMBO and the benchmark tools in
# Release mode into build-release, then generates the workloads into a
# temporary folder, runs everything several times and prints the table.
# Options go to bench.py (--runs N, --only SECTION,..., --keep, --full-peers).
# Never run by the test suite or CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-release"

# The page's rows (bench/web.sh): the page in headless Chromium beside the tool.
if [ "${1:-}" = "--web" ]; then
  shift
  exec bash "$root/bench/web.sh" "$@"
fi

# The peers (sim65, ca65) come from the Debian package cc65.
if ! command -v sim65 >/dev/null && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq cc65 >/dev/null
fi

# The project's compiler choice (clang++ unless CXX names another), also for a
# build folder configured before that choice.
compiler=()
if [ -z "${CXX:-}" ] && command -v clang++ >/dev/null; then
  compiler=(-DCMAKE_CXX_COMPILER="$(command -v clang++)")
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUAMBO_BENCH=ON \
  -DQUAMBO_TESTS=OFF "${compiler[@]}" >/dev/null
ninja -C "$build" quambo bench_dispatch_floor bench_write_floor bench_hello bench_spawn \
  bench_session >/dev/null

status=0
python3 "$root/bench/bench.py" --build "$build" "$@" || status=$?
# The Escape latency (its own script: a key on a pseudo-terminal, not a workload).
python3 "$root/bench/escape_latency.py" --build "$build" || status=$?
exit "$status"
