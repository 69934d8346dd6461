#!/usr/bin/env bash
# The page's rows of the bench: builds the site (web/build.sh) and QUAMBO in
# Release mode, then measures the page in headless Chromium beside the
# command-line tool, in one run. Options go to web_bench.mjs (--runs N).
# Never run by the test suite or CI. Also reached as `bench/run.sh --web`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-release"
bash "$root/web/build.sh" >/dev/null
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUAMBO_TESTS=OFF >/dev/null
ninja -C "$build" quambo >/dev/null
exec node "$root/bench/web_bench.mjs" --binary "$build/src/quambo" "$@"
