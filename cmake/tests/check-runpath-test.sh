#!/usr/bin/env bash
# The run-path check itself: links a small program with each kind of run path (as RUNPATH and as
# the older RPATH) and expects the check to pass or fail on it.
#   check-runpath-test.sh <checker> <C compiler>
set -euo pipefail
checker="${1:?checker}"
cc="${2:?C compiler}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo 'int main(void) { return 0; }' >"$work/main.c"

# run path | expected result of the plain check | of the --relocatable check
cases=(
  '$ORIGIN/../lib|pass|pass'
  '$ORIGIN|pass|pass'
  '/usr/lib/x86_64-linux-gnu|pass|fail'
  '/opt/a:$ORIGIN/../lib|pass|fail'
  '/opt/a:|fail|fail'
  ':/opt/a|fail|fail'
  '/opt/a::/opt/b|fail|fail'
  '.|fail|fail'
  'lib|fail|fail'
  '../lib:$ORIGIN|fail|fail'
)
failures=0
n=0
for dtags in --enable-new-dtags --disable-new-dtags; do
  for entry in "${cases[@]}"; do
    IFS='|' read -r path plain relocatable <<<"$entry"
    n=$((n + 1))
    dir="$work/case$n"
    mkdir -p "$dir"
    "$cc" "$work/main.c" -o "$dir/program" "-Wl,$dtags" "-Wl,-rpath,$path"
    for mode in plain relocatable; do
      want="${!mode}"
      args=()
      [ "$mode" = relocatable ] && args=(--relocatable)
      if "$checker" "${args[@]}" "$dir" >/dev/null 2>&1; then got=pass; else got=fail; fi
      if [ "$got" != "$want" ]; then
        echo "run path \"$path\" ($dtags, $mode): expected $want, got $got"
        failures=$((failures + 1))
      fi
    done
  done
done
# A folder without any binary is an error, never a pass.
mkdir -p "$work/empty"
if "$checker" "$work/empty" >/dev/null 2>&1; then
  echo "a folder without binaries passed"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "all run-path cases as expected"
exit $((failures > 0))
