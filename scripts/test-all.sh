#!/usr/bin/env bash
# Builds and runs every test: the release build, then the AddressSanitizer/UBSan build (both
# also install the tree into a temporary prefix and make the Debian package, see packaging/tests),
# the tests that use threads under ThreadSanitizer, the workbench page in Chromium, then the fuzz targets' seed corpora and a
# bounded fuzzing run (FUZZ_SECONDS each, 60 unless set).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

echo "== format"
scripts/check-format.sh

jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
for preset in release asan; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: tests"
  ctest --preset "$preset" -j "$jobs"
done

echo "== tsan: the tests labelled threads"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

echo "== browser: the workbench page in Chromium"
scripts/test-browser.sh

if [ -f fuzz/run-fuzzers.sh ]; then
  echo "== fuzz: seed corpora and a bounded fuzzing run"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  fuzz/run-fuzzers.sh build/fuzz "${FUZZ_SECONDS:-60}"
fi
echo "== all tests passed"
