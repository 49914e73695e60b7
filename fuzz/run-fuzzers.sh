#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time each, starting from its seed
# corpus (copied, so the repository's corpus stays as it is) with the XML dictionary.
#   run-fuzzers.sh <build-dir> <seconds>
# Prints the executions of each target and the edges libFuzzer sees (its "cov:" count, when the
# seed corpus has been read and at the end), which shows that the libraries the target calls are
# instrumented; exits non-zero when a target finds a crash, whose input is kept in
# <build-dir>/fuzz-artifacts.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?usage: run-fuzzers.sh <build-dir> <seconds>}"
seconds="${2:-60}"
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

status=0
found=0
for target in "$build"/bin/fuzz_*; do
  name="$(basename "$target")"
  case "$name" in *_replay) continue ;; esac
  [ -x "$target" ] || continue
  found=1
  corpus="$(mktemp -d)"
  cp "$here/corpus/$name"/* "$corpus"/
  log="$artifacts/$name.log"
  echo "== $name: ${seconds}s"
  if "$target" "$corpus" -dict="$here/xml.dict" -max_total_time="$seconds" -max_len=65536 \
      -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
      >"$log" 2>&1; then
    executions="$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')"
    start="$(grep -m1 'INITED cov:' "$log" | sed -n 's/.* cov: \([0-9]*\).*/\1/p' || true)"
    end="$(grep ' cov: ' "$log" | tail -n 1 | sed -n 's/.* cov: \([0-9]*\).*/\1/p' || true)"
    echo "   $executions executions, no crash; edges covered: ${start:-?} after the seed corpus," \
      "${end:-?} at the end"
  else
    echo "   FAILED: see $log and $artifacts"
    tail -n 30 "$log"
    status=1
  fi
  rm -rf "$corpus"
done
[ "$found" -eq 1 ] || { echo "no fuzz targets in $build/bin" >&2; exit 1; }
exit "$status"
