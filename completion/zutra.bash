# bash completion of zutra and zutra2, installed as
# share/bash-completion/completions/zutra (and zutra2).
#
#   zutra EXP<Tab>                            EXPORT:
#   zutra EXPORT:/srv/fi<Tab>                 EXPORT:/srv/fido/
#   zutra EXPORT:/srv/fido/orvane ONLY:no<Tab>   ONLY:nodes
#   zutra GET:/srv/fido/orvane 'File echo/A<Tab>  'File echo/ARTWORK/
#   zutra KEYS:Global<Tab>                    KEYS:Global\ options/
#
# Paths are completed one level at a time from what `zutra LIST:<directory>`
# prints for the directory on the line (GET:, SET:, LIST:), or from
# `zutra KEYS:` (KEYS:), so they are the program's own.

# The words of the command line (tests/test_completion.cpp holds the list
# to the program's table of words).
_zutra_words='EXPORT: IMPORT: CHECK: VERIFY: PLAN: GET: SET: LIST: EDIT: KEYS: PRETTY UTF8 QUIET ALL FORCE WAIT: ONLY: INI: --help --version'
# Names ONLY: takes: a start of each check-list label that no other shares
# and that holds no blank, and the numbers 1-12.
_zutra_categories='main filefind fileecho hatch magic groups new allfiles request nodes 1 2 3 4 5 6 7 8 9 10 11 12'

# The paths one level below what is typed: $1 the program, $2 its argument
# (LIST:<directory> or KEYS:), $3 what is typed. One a line; a path that
# goes on ends in "/".
_zutra_paths()
{
    local dir=${2#*:}
    # The directory on the line is the one meant: $ORVANE naming another
    # would make the program refuse.
    if [[ -n $dir ]]; then
        env -u ORVANE "$1" "$2" 2>/dev/null
    else
        "$1" "$2" 2>/dev/null
    fi | ZUTRA_TYPED=$3 awk '
        BEGIN { typed = ENVIRON["ZUTRA_TYPED"]; n = length(typed) }
        # LIST: lines are "path=value" (a "=" in a name is "\="); KEYS:
        # lines are "section/key: what it is" after a "[section]" line.
        /^\[/ || /^$/ { next }
        {
            line = $0; path = ""
            if (index(line, ": ") && !index(line, "=")) path = substr(line, 1, index(line, ": ") - 1)
            else {
                for (i = 1; i <= length(line); i++) {
                    c = substr(line, i, 1)
                    if (c == "\\") { path = path c substr(line, i + 1, 1); i++; continue }
                    if (c == "=") break
                    path = path c
                }
            }
            if (substr(path, 1, n) != typed) next
            rest = substr(path, n + 1); cut = 0
            for (i = 1; i <= length(rest); i++) {
                c = substr(rest, i, 1)
                if (c == "\\") { i++; continue }
                if (c == "/") { cut = i; break }
            }
            next_ = cut ? typed substr(rest, 1, cut) : path
            if (!(next_ in seen)) { seen[next_] = 1; print next_ }
        }'
}

_zutra()
{
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion -n := || return
    else
        # Without the bash-completion package: the words as bash split
        # them, joined again where bash cut them at ":" or "=".
        words=()
        local i w
        for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
            w=${COMP_WORDS[i]}
            if ((${#words[@]} > 0)) && [[ $w == [:=]* || ${words[-1]} == *[:=] ]]; then
                words[-1]+=$w
            else
                words+=("$w")
            fi
            ((i == COMP_CWORD)) && cword=$((${#words[@]} - 1))
        done
        cur=${words[cword]}
    fi
    local prog=${words[0]} upper=${cur^^}

    # The mode word on the line and its directory.
    local mode='' dir='' i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]^^} in
        GET:* | SET:* | LIST:*)
            mode=${words[i]^^}
            mode=${mode%%:*}
            dir=${words[i]#*:}
            ;;
        esac
    done

    local candidates=() c
    case $upper in
    KEYS:*)
        local typed=${cur#*:} quote=''
        [[ $typed == [\'\"]* ]] && quote=${typed:0:1} typed=${typed:1}
        mapfile -t candidates < <(_zutra_paths "$prog" KEYS: "$typed")
        COMPREPLY=()
        for c in "${candidates[@]}"; do
            [[ -z $quote ]] && c=$(printf '%q' "$c")
            COMPREPLY+=("${cur%%:*}:$quote$c")
        done
        [[ ${COMPREPLY[*]} == */* ]] && compopt -o nospace 2>/dev/null
        ;;
    ONLY:*)
        # The last item of the comma-separated list.
        local list=${cur#*:}
        local done_=${list%"${list##*,}"}
        COMPREPLY=($(compgen -P "${cur%%:*}:$done_" -W "$_zutra_categories" -- "${list##*,}"))
        ;;
    INI:*)
        COMPREPLY=($(compgen -P "${cur%%:*}:" -f -- "${cur#*:}"))
        compopt -o nospace 2>/dev/null
        ;;
    WAIT:*)
        # A number of seconds: nothing to offer.
        COMPREPLY=()
        ;;
    *:*)
        # A mode word and the start of its directory.
        COMPREPLY=($(compgen -P "${cur%%:*}:" -S / -d -- "${cur#*:}"))
        compopt -o nospace 2>/dev/null
        ;;
    *)
        if [[ -n $mode && $cur != -* ]]; then
            # An operand of GET:, SET: or LIST: is a path of the configuration.
            local typed=$cur quote=''
            [[ $typed == [\'\"]* ]] && quote=${typed:0:1} typed=${typed:1}
            [[ -z $quote ]] && typed=$(dequote "$typed" 2>/dev/null || printf '%s' "$typed")
            mapfile -t candidates < <(_zutra_paths "$prog" "LIST:$dir" "$typed")
            COMPREPLY=()
            for c in "${candidates[@]}"; do
                # SET: gives a key its value.
                [[ $mode == SET && $c != */ ]] && c+='='
                [[ -z $quote ]] && c=$(printf '%q' "$c")
                COMPREPLY+=("$quote$c")
            done
            compopt -o nospace 2>/dev/null
        else
            COMPREPLY=($(compgen -W "$_zutra_words" -- "$upper"))
            [[ -z $cur ]] || ((${#COMPREPLY[@]})) || COMPREPLY=($(compgen -W "$_zutra_words" -- "$cur"))
            [[ ${COMPREPLY[*]} == *: ]] && compopt -o nospace 2>/dev/null
        fi
        ;;
    esac
    declare -F __ltrim_colon_completions >/dev/null && __ltrim_colon_completions "$cur"
    return 0
}

complete -F _zutra zutra zutra2
