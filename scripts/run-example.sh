#!/usr/bin/env bash
# The main job on a fresh machine: install what is missing, build the release preset, and run
# navdov on the example project: make its navigation from the screen files, check it, show it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target navdov navdov_help

navdov=build/release/bin/navdov
out=build/release/example
mkdir -p "$out"
# The navigation lives in the project folder, so that screen paths are relative to it; a copy
# of the project keeps the source tree clean.
rm -rf "$out/plant"
cp -r examples/plant "$out/plant"

set -x
"$navdov" new "$out/plant/nav.xml" --screens "$out/plant/Screens"
"$navdov" validate "$out/plant/nav.xml"
"$navdov" tree "$out/plant/nav.xml"
