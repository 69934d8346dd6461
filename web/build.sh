#!/usr/bin/env bash
# Builds the QUAMBO page into build-web/site/: the program compiled to
# WebAssembly with Emscripten, the page's script (web/app/, bundled by esbuild
# with the editor, the terminal widget and the Markdown renderer), its markup
# and style, the examples and the bundled exercises; and the same page as one
# file that works from disk, build-web/quambo.html (web/single_file.mjs).
# Installs what it needs: Debian's emscripten and node-acorn, the npm packages
# of web/package-lock.json.
#   bash web/build.sh            then   python3 -m http.server -d build-web/site
#                                or     open build-web/quambo.html
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$root/build-web
site=$out/site
jobs=${QUAMBO_WEB_JOBS:-$(nproc 2>/dev/null || echo 2)}

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
need=()
command -v em++ >/dev/null || need+=(emscripten)
[ -d /usr/share/nodejs/acorn ] || need+=(node-acorn)
command -v ninja >/dev/null || need+=(ninja-build)
command -v npm >/dev/null || need+=(npm)
if [ ${#need[@]} -gt 0 ]; then
  as_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq "${need[@]}"
fi

# Emscripten's optimizer runs under node and needs Debian's acorn.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

# The npm packages, exactly as locked; again only when the lock changed.
stamp=web/node_modules/.quambo-lock
if [ ! -f "$stamp" ] || ! cmp -s web/package-lock.json "$stamp"; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
  cp web/package-lock.json "$stamp"
fi

mkdir -p "$out"
if ! emcmake cmake -S web -B "$out/core" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$out/configure.log" 2>&1; then
  cat "$out/configure.log" >&2
  exit 1
fi
cmake --build "$out/core" -j "$jobs"

# The site: made aside and then put in place whole.
rm -rf "$site.new"
mkdir -p "$site.new/examples"
cp web/index.html web/style.css "$site.new/"
cp "$out/core/quambo.js" "$out/core/quambo.wasm" "$site.new/"
cp web/node_modules/@xterm/xterm/css/xterm.css "$site.new/"
web/node_modules/.bin/esbuild web/app/main.js --bundle --minify --format=iife --target=es2020 \
  --log-level=warning --outfile="$site.new/app.js"
cp docs/instructions.md "$site.new/"
names=()
for file in examples/*; do
  [ -f "$file" ] || continue  # examples/exercises/ comes next
  cp "$file" "$site.new/examples/"
  names+=("\"$(basename "$file")\"")
done
# The bundled exercises and the data files they name, but not their model
# answers: the Exercise menu lists the .toml files.
for file in examples/exercises/*.toml examples/exercises/*.dat; do
  if [ -e "$site.new/examples/$(basename "$file")" ]; then
    echo "$file: an example has that name already" >&2
    exit 1
  fi
  cp "$file" "$site.new/examples/"
  names+=("\"$(basename "$file")\"")
done
(IFS=,; echo "[${names[*]}]") >"$site.new/examples/index.json"
version=$(git describe --always --dirty 2>/dev/null || echo unknown)
echo "QUAMBO Assembler - revision 4 (2007); page built from $version" >"$site.new/version.txt"
rm -rf "$site"
mv "$site.new" "$site"
echo "site: $site"
node web/single_file.mjs "$site" "$out/quambo.html"
