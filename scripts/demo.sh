#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job on a fresh machine: installs what is missing, builds the filter
# and xcf-import, then imports the bundled demo picture with it and flattens it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh base tools

echo "== build =="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target xcf-import

echo
echo "== build/xcf-import info samples/demo.xcf =="
build/xcf-import info samples/demo.xcf

echo
echo "== build/xcf-import extract samples/demo.xcf --layers -o out/ =="
rm -rf out
build/xcf-import extract samples/demo.xcf --layers -o out/

echo
echo "== build/xcf-import flatten samples/demo.xcf -o out/demo.png =="
build/xcf-import flatten samples/demo.xcf -o out/demo.png

echo
echo "The layers of samples/demo.xcf are in $(pwd)/out/: one RGBA PNG per layer,"
echo "and out/layers.json with each layer's name, position, opacity, blend mode"
echo "and visibility, bottom of the stack first; out/demo.png is the picture"
echo "as GIMP shows it, all layers composited."
