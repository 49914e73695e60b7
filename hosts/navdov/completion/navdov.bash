# Bash completion of navdov: verbs, options and object paths. The verbs and options are read
# from navdov's own help, the object paths from the file named on the line (navdov find), so
# the completion always knows what the installed program knows.

# The verbs, from the list in "navdov --help".
_navdov_verbs() {
    "$1" --help 2>/dev/null | sed -n '/^Subcommands:/,$s/^  \([a-z][a-z-]*\) .*/\1/p'
}

# The options of a verb (or of navdov itself), from its help.
_navdov_options() {
    "$@" --help 2>/dev/null | sed -n 's/^ *\(-[a-zA-Z]\{1,\},\)\{0,1\}\(--[a-z][a-z-]*\).*/\2/p'
}

# The word as the shell will pass it: each backslash takes the next character as it is, and
# quotes are dropped ("Main/My\ Node" and 'Main/My Node' both give Main/My Node).
_navdov_unquoted() {
    local word=$1 out="" i c
    for ((i = 0; i < ${#word}; i++)); do
        c=${word:i:1}
        case $c in
        \\)
            ((i++))
            out+=${word:i:1}
            ;;
        \' | \") ;;
        *) out+=$c ;;
        esac
    done
    printf '%s' "$out"
}

# Adds the candidates (one per line on standard input) that begin with the word being
# completed, quoted for the shell.
_navdov_add() {
    local candidate prefix
    prefix=$(_navdov_unquoted "$1")
    while IFS= read -r candidate; do
        if [[ $candidate == "$prefix"* ]]; then
            COMPREPLY+=("$(printf '%q' "$candidate")")
        fi
    done
}

_navdov() {
    local program=${COMP_WORDS[0]}
    local cur=${COMP_WORDS[COMP_CWORD]}
    local verb="" file="" positional=0 i word
    COMPREPLY=()
    # The words before the cursor: the verb, then its positional arguments; an option that
    # takes a value takes the next word with it.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
        --plugin-dir | --lang | --screens | --images | --before | --after | --index)
            ((i++))
            continue
            ;;
        -*) continue ;;
        esac
        if [[ -z $verb ]]; then
            verb=$word
        else
            ((positional++))
            if ((positional == 1)); then
                file=$word
            fi
        fi
    done
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    case $prev in
    --plugin-dir | --screens | --images)
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return
        ;;
    --lang)
        _navdov_add "$cur" <<<$'en\nde'
        return
        ;;
    --before | --after)
        if [[ -n $file ]]; then
            _navdov_add "$cur" < <("$program" find "$file" '*' 2>/dev/null)
        fi
        return
        ;;
    --index) return ;;
    esac
    if [[ $cur == -* ]]; then
        if [[ -z $verb ]]; then
            _navdov_add "$cur" < <(_navdov_options "$program")
        else
            _navdov_add "$cur" < <(_navdov_options "$program" "$verb")
        fi
        return
    fi
    if [[ -z $verb ]]; then
        _navdov_add "$cur" < <(_navdov_verbs "$program")
        return
    fi
    # The first argument of every verb that takes one is a file; the objects of the file follow
    # for the verbs that name objects.
    if ((positional == 0)); then
        case $verb in
        help | info | schema) return ;;
        esac
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        compopt -o filenames 2>/dev/null
        return
    fi
    case $verb in
    show | add | add-attr | set | rename | remove | copy | move | drop)
        if ((positional == 1)) || { ((positional == 2)) && [[ $verb == copy || $verb == move ]]; }; then
            _navdov_add "$cur" < <("$program" find "$file" '*' 2>/dev/null)
        elif [[ $verb == drop ]]; then
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            compopt -o filenames 2>/dev/null
        fi
        ;;
    validate)
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        compopt -o filenames 2>/dev/null
        ;;
    esac
}

complete -F _navdov navdov
