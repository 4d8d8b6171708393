#!/usr/bin/env bash
# Rebuilds the demo series: pictures, scripts (English and French) and asset packages.
#   content/demo/build.sh BUILD_DIR      (BUILD_DIR holds bin/morvane-pack and bin/morvane-lint)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: build.sh BUILD_DIR}" && pwd)
python3 "$here/tools/draw_pictures.py"
python3 "$here/tools/write_scripts.py"
series="$here/series/1"
mkdir -p "$series/packages"
for art in "$series"/art/*/; do
  name=$(basename "$art")
  "$build/bin/morvane-pack" "$art" "$series/packages/$name.pkg"
done
if [ -x "$build/bin/morvane-lint" ]; then
  for script in "$series"/scripts/*/*.xml; do
    "$build/bin/morvane-lint" "$script"
  done
fi
