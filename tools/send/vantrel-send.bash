# Bash completion for vantrel-send: options, command words, and specifier kinds after
# "PROPERTY:". Load it with: source tools/send/vantrel-send.bash
_vantrel_send()
{
    # Words split at blanks only: the default word breaks also split at ':', which rows use.
    local line=${COMP_LINE:0:COMP_POINT}
    local -a words
    read -r -a words <<<"$line"
    local cur=""
    [[ $line == *[[:space:]] ]] || { cur=${words[-1]}; unset 'words[-1]'; }

    if [[ ${words[-1]} == --timeout ]]; then
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--timeout --raw --help --" -- "$cur"))
        return
    fi
    # Positional words before this one (the value of --timeout is not one).
    local i n=0
    for ((i = 1; i < ${#words[@]}; ++i)); do
        case ${words[i]} in
            --timeout) ((++i)) ;;
            -*) ;;
            *) ((++n)) ;;
        esac
    done
    if ((n == 1)); then
        COMPREPLY=($(compgen -W "get set create delete count execute suites" -- "$cur"))
    elif ((n >= 2)) && [[ $cur == *:* && $cur != *:*:* ]]; then
        COMPREPLY=($(compgen -W "direct index name rindex range rrange id" -- "${cur#*:}"))
        # Bash replaces only the part after the last ':' when ':' breaks words.
        if [[ $COMP_WORDBREAKS != *:* ]]; then
            COMPREPLY=("${COMPREPLY[@]/#/${cur%%:*}:}")
        fi
    fi
}
complete -F _vantrel_send vantrel-send
