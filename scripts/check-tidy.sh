#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over the platform stand-ins, the object
# model, the host's libraries, the plug-in, navdov, the workbench, the benchmarks and the fuzz targets (as their
# replay programs build them). Slow (a few minutes), so the CI run leaves it out.
# Usage: scripts/check-tidy.sh [BUILD_DIR]   (default build/debug; configured if it is missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/debug}
if [ ! -f "$build/compile_commands.json" ]; then
    cmake --preset debug -B "$build" >/dev/null
fi
# Generated sources (resource tables, embedded files) must exist before they can be analysed.
cmake --build "$build" -j8 >/dev/null
folders="$PWD/(platform|objmodel|hostlibs|navdovconfig|hosts/navdov|hosts/core|hosts/workbench|bench|fuzz)/"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run-clang-tidy -quiet -p "$build" -j "${TIDY_JOBS:-8}" -header-filter "$folders" "^$folders" \
    >"$log" 2>&1 || true
if sed -E 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '(warning|error): ' | sort -u | grep .; then
    exit 1
fi
echo "clang-tidy: no findings"
