#!/usr/bin/env bash
# The installation and the manual page: an example is run in the source tree
# first, so that its listing and code file lie beside it; `cmake --install
# BUILD --prefix DIR` then puts the program, the manual page, the users' guide,
# the instructions and the examples' sources and data in place, and nothing
# else: no listing or code file, no document for developers. The installed
# program runs and says its version, and the manual page renders without a
# single warning.
# Usage: install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(mktemp -d)
made=()  # files this test made in the source tree, removed at the end
cleanup() {
  rm -rf "$prefix"
  for file in "${made[@]}"; do rm -f "$file"; done
}
trap cleanup EXIT

for file in count.lst count.code; do
  [ -e "$root/examples/$file" ] || made+=("$root/examples/$file")
done
(cd "$root/examples" && "$build/src/quambo" count.asm /A >/dev/null)
[ -f "$root/examples/count.lst" ] || { echo "the example left no listing"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
docs=$prefix/share/doc/quambo
for file in bin/quambo share/man/man1/quambo.1 share/doc/quambo/README.md \
            share/doc/quambo/instructions.md share/doc/quambo/examples/count.asm \
            share/doc/quambo/examples/numbers.dat share/doc/quambo/exercises.md \
            share/doc/quambo/examples/exercises/sum.toml \
            share/doc/quambo/examples/exercises/countdown.dat; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
[ -x "$prefix/bin/quambo" ] || { echo "bin/quambo is not executable"; exit 1; }
left=$(find "$prefix" -name '*.lst' -o -name '*.code' -o -name 'design.md' -o -name 'HACKING.md')
[ -z "$left" ] || { echo "installed, but not for users: $left"; exit 1; }
# The users' guide names no place that only the source tree has.
if grep -nE 'tests/|src/|bench/|fuzz/|web/|HACKING|build/|run_all|cmake' "$docs/README.md"; then
  echo "the installed README names a developer's path"
  exit 1
fi
shown=$("$prefix/bin/quambo" --version)
[ "$shown" = "quambo $version (QUAMBO Assembler - revision 4 (2007))" ] || {
  echo "version: $shown"
  exit 1
}

# groff reports every warning (-ww) and writes nothing else (-z).
for page in "$root/docs/quambo.1" "$prefix/share/man/man1/quambo.1"; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
done
echo "install and manual page: fine"
