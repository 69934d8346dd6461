#!/usr/bin/env bash
# Static checks of the program's code (src/, the page's console in web/core,
# fuzz/, the fuzz entries and the test screen they drive):
# clang-tidy with the checked-in .clang-tidy (bugprone-*, performance-*,
# modernize-*, every finding an error) and cppcheck (warning, performance and
# portability; its style family argues with the house style's plain loops and
# is left out). A finding that must stay is suppressed in place with a reason:
# "// NOLINT(check): why" or "// cppcheck-suppress id ; why".
#   bash tests/static_checks.sh [build folder with compile_commands.json, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=$(nproc 2>/dev/null || echo 2)
for tool in clang-tidy cppcheck; do
  if ! command -v "$tool" >/dev/null; then
    echo "static_checks: $tool is not installed" >&2
    exit 1
  fi
done
if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
fi

failed=0
# (The three fuzz/*.cpp shells are compiled only in a fuzz build; cppcheck reads them.)
files=$(ls src/*/*.cpp web/core/page_console.cpp tests/support/fuzz_entries.cpp \
  tests/support/test_screen.cpp)
log=$(mktemp)
# One clang-tidy per file, side by side; the headers of src/ are checked with them.
# The build may be g++'s, whose warning options clang does not all know.
if ! printf '%s\n' $files | xargs -P "$jobs" -n 1 clang-tidy -p "$build" --quiet \
    --extra-arg=-Wno-unknown-warning-option >"$log" 2>&1; then
  failed=1
fi
if grep -qE '(warning|error):' "$log"; then
  grep -E '(warning|error):' "$log" | sort -u
  failed=1
fi
rm -f "$log"

# -D__CPPCHECK__: the one configuration that is built, in which the run-mode
# loop shows cppcheck plain code for the labels as values it cannot read.
if ! cppcheck --enable=warning,performance,portability --inline-suppr --std=c++20 --language=c++ \
    -j "$jobs" --quiet --suppress=missingIncludeSystem -I src -I tests -I web --error-exitcode=1 \
    -D__CPPCHECK__ \
    --template='{file}:{line}: {severity} ({id}): {message}' src web/core/page_console.cpp fuzz \
    tests/support/fuzz_entries.cpp tests/support/test_screen.cpp; then
  failed=1
fi

if [ "$failed" -ne 0 ]; then
  echo "static_checks: FAILED"
  exit 1
fi
echo "static_checks: clang-tidy and cppcheck clean"
