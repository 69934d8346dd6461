#!/usr/bin/env bash
# The installation and the manual page: `cmake --install BUILD --prefix DIR`
# puts the program, the manual page and the documentation in place, the
# installed program runs, and the page renders without a single warning.
# Usage: install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/quambo share/man/man1/quambo.1 share/doc/quambo/README.md \
            share/doc/quambo/docs/instructions.md share/doc/quambo/examples/count.asm; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
[ -x "$prefix/bin/quambo" ] || { echo "bin/quambo is not executable"; exit 1; }
[ "$("$prefix/bin/quambo" --version)" = "quambo $version (QUAMBO Assembler - revision 4 (2007))" ] || { echo "version: $("$prefix/bin/quambo" --version)"; exit 1; }

# groff reports every warning (-ww) and writes nothing else (-z).
for page in "$root/docs/quambo.1" "$prefix/share/man/man1/quambo.1"; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
done
echo "install and manual page: fine"
