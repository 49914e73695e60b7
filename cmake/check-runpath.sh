#!/usr/bin/env bash
# Checks the run paths (DT_RPATH and DT_RUNPATH) of every ELF program and shared library below
# the given folders. An entry may be an absolute folder or start with $ORIGIN (the binary's own
# folder); an empty entry, "." or any other relative entry makes the dynamic linker search the
# current folder, and fails the check.
#   check-runpath.sh [--relocatable] DIR...
# --relocatable also refuses absolute entries, as for an installed tree that must run from any
# prefix. Exits 1 on a bad entry, or when no ELF binary is found at all.
set -euo pipefail

relocatable=0
if [ "${1:-}" = "--relocatable" ]; then
  relocatable=1
  shift
fi
[ $# -gt 0 ] || { echo "usage: check-runpath.sh [--relocatable] DIR..." >&2; exit 2; }

checked=0
bad=0
while IFS= read -r -d '' file; do
  # ELF programs and shared objects only (type 2 or 3 at offset 16, little-endian).
  [ "$(head -c 4 "$file" 2>/dev/null | od -An -c | tr -d ' ')" = "177ELF" ] || continue
  type="$(od -An -tu2 -j16 -N2 "$file" | tr -d ' ')"
  [ "$type" = 2 ] || [ "$type" = 3 ] || continue
  checked=$((checked + 1))
  while IFS= read -r line; do
    tag="$(sed -n 's/.*(\(RPATH\|RUNPATH\)).*/\1/p' <<<"$line")"
    value="$(sed -n 's/.*\[\(.*\)\]$/\1/p' <<<"$line")"
    if [[ "$value" == *: ]] || [[ "$value" == :* ]] || [[ "$value" == *::* ]] || [ -z "$value" ]; then
      echo "$file: $tag \"$value\" has an empty entry (the current folder)"
      bad=1
    fi
    IFS=: read -r -a entries <<<"$value"
    for entry in "${entries[@]}"; do
      [ -n "$entry" ] || continue
      case "$entry" in
        '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
        /*)
          if [ "$relocatable" -eq 1 ]; then
            echo "$file: $tag entry \"$entry\" is absolute; an installed tree must use \$ORIGIN"
            bad=1
          fi
          ;;
        *)
          echo "$file: $tag entry \"$entry\" is relative to the current folder"
          bad=1
          ;;
      esac
    done
  done < <(readelf -d -W "$file" 2>/dev/null | grep -E '\((RPATH|RUNPATH)\)' || true)
done < <(find "$@" -type f -print0)

if [ "$checked" -eq 0 ]; then
  echo "no ELF programs or libraries below $*" >&2
  exit 1
fi
echo "$checked ELF files checked"
exit "$bad"
