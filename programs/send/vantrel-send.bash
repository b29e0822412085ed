# Bash completion for vantrel-send: options, the TYPE of --data (and true/false for a bool),
# command words, and specifier kinds after "PROPERTY:" in a ROW or after --at.
# Load it with: source programs/send/vantrel-send.bash
_vantrel_send()
{
    # Words split at blanks only: the default word breaks also split at ':', which rows use.
    local line=${COMP_LINE:0:COMP_POINT}
    local -a words
    read -r -a words <<<"$line"
    local cur=""
    [[ $line == *[[:space:]] ]] || { cur=${words[-1]}; unset 'words[-1]'; }
    local prev=${words[-1]-}

    # Bash replaces only the part after the last ':' when ':' breaks words: strip what it keeps.
    _vantrel_send_reply()
    {
        local prefix=$1; shift
        COMPREPLY=($(compgen -W "$*" -- "$cur"))
        if [[ $COMP_WORDBREAKS == *:* && $prefix == *:* ]]; then
            local keep=${prefix%:*}:
            COMPREPLY=("${COMPREPLY[@]#"$keep"}")
        fi
    }
    # The kinds after PROPERTY: in a row being typed.
    _vantrel_send_kinds()
    {
        [[ $cur == *:* && $cur != *:*:* ]] || return
        local property=${cur%%:*} kind
        local -a rows=()
        for kind in direct index name rindex range rrange id; do
            rows+=("$property:$kind")
        done
        _vantrel_send_reply "$cur" "${rows[@]}"
    }

    case $prev in
        --timeout) return ;;
        --at) _vantrel_send_kinds; return ;;
        --data)
            if [[ $cur == bool:* ]]; then
                _vantrel_send_reply "$cur" bool:true bool:false
            else
                COMPREPLY=($(compgen -W "string: int32: int64: bool: float: double:" -- "$cur"))
                compopt -o nospace 2>/dev/null
            fi
            return ;;
    esac
    local i n=0 tree=0 ended=0
    for ((i = 1; i < ${#words[@]}; ++i)); do
        if ((ended)); then
            ((++n))
            continue
        fi
        case ${words[i]} in
            --) ended=1 ;;
            --timeout | --at | --data) ((++i)) ;;
            --tree) tree=1 ;;
            -*) ;;
            *) ((++n)) ;;
        esac
    done
    if [[ $cur == -* ]] && ((!ended)); then
        COMPREPLY=($(compgen -W "--at --data --json --raw --tree --timeout --version --help -h --" -- "$cur"))
        return
    fi
    if ((tree)); then
        return
    fi
    if ((n == 1)); then
        COMPREPLY=($(compgen -W "get set create delete count execute suites" -- "$cur"))
    elif ((n >= 2)); then
        _vantrel_send_kinds
    fi
}
complete -F _vantrel_send vantrel-send
