#!/bin/bash
# Checks the bash completion against the built navdov, and the manual page made from its help.
#   completion_test.sh NAVDOV MANPAGE
set -u
navdov=$1
manpage=$2
export LC_ALL=C
unset NAVDOV_LANG_DIR NAVDOV_PLUGIN_DIR SITE_ROOT
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Completes the words (the last one is the word being completed) and prints the candidates, one
# per line.
complete_words() {
    COMP_WORDS=("$navdov" "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _navdov
    printf '%s\n' "${COMPREPLY[@]}"
}

expect() { # description, candidate, words...
    local what=$1 wanted=$2
    shift 2
    if ! complete_words "$@" | grep -qxF -- "$wanted"; then
        echo "FAIL: $what: '$wanted' not offered for: $*" >&2
        complete_words "$@" | sed 's/^/  offered: /' >&2
        failures=$((failures + 1))
    fi
}

refuse() { # description, candidate, words...
    local what=$1 unwanted=$2
    shift 2
    if complete_words "$@" | grep -qxF -- "$unwanted"; then
        echo "FAIL: $what: '$unwanted' offered for: $*" >&2
        failures=$((failures + 1))
    fi
}

# shellcheck source=hosts/navdov/completion/navdov.bash
source "$here/navdov.bash"

mkdir -p "$work/Screens/Sub"
: >"$work/Screens/Main.scr"
: >"$work/Screens/Sub/Detail.scr"
"$navdov" new "$work/nav.xml" --screens "$work/Screens" || exit 1
"$navdov" add "$work/nav.xml" Main/Sub 'In/Out' >/dev/null 2>&1
"$navdov" add "$work/nav.xml" Main/Sub 'Pump hall' >/dev/null 2>&1

expect "a verb" validate va
expect "a verb" schema sch
refuse "a verb" show va
expect "a global option" --version --
expect "a verb's option" --all tree "$work/nav.xml" --
expect "a verb's option" --strict validate --st
expect "a placement option" --before move "$work/nav.xml" Main / --be
expect "an object path" Main/Sub show "$work/nav.xml" Main/S
expect "an object path" Main/Sub/Detail/Title set "$work/nav.xml" Main/Sub/Detail/T
expect "an escaped name" 'Main/Sub/In\\/Out' remove "$work/nav.xml" Main/Sub/In
expect "an escaped name, typed quoted" 'Main/Sub/In\\/Out' remove "$work/nav.xml" 'Main/Sub/In\\/O'
expect "a name with a blank" 'Main/Sub/Pump\ hall' show "$work/nav.xml" 'Main/Sub/Pump\ h'
expect "a target path" Main/Sub move "$work/nav.xml" Main/Sub/Detail Main/S
expect "a sibling path" Main/Sub move "$work/nav.xml" Main/Sub/Detail / --before Main/S
expect "a language" de --lang d
expect "a file" "$work/nav.xml" tree "$work/na"

grep -q '^\.TH NAVDOV 1' "$manpage" || { echo "FAIL: the manual page has no title" >&2; failures=$((failures + 1)); }
for verb in $("$navdov" --help | sed -n '/^Subcommands:/,$s/^  \([a-z][a-z-]*\) .*/\1/p'); do
    grep -q "^\.SS $verb\$" "$manpage" || { echo "FAIL: the manual page lacks $verb" >&2; failures=$((failures + 1)); }
done
exit $((failures > 0))
