#!/usr/bin/env bash
# Drives the bash completion of vantrel-send as bash does for a Tab at the end of a line, and
# checks what it offers. Usage: completion-test.sh PATH/TO/vantrel-send.bash
set -u
source "$1"
failures=0

# check LINE EXPECTED...: the completions offered for LINE, in order.
check() {
    local line=$1; shift
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _vantrel_send
    local got="${COMPREPLY[*]-}" want="$*"
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$line': got '$got', want '$want'"
        failures=$((failures + 1))
    fi
}

# With ':' among the word breaks (bash's default), only the part after the last ':' is replaced.
COMP_WORDBREAKS=$' \t\n"'"'"'><=;|&(:'
check 'vantrel-send --ve' --version
check 'vantrel-send --t' --tree --timeout
check 'vantrel-send -' --at --data --json --raw --tree --timeout --version --help -h --
check 'vantrel-send app c' create count
check 'vantrel-send --timeout 5 app e' execute
check 'vantrel-send --at Window:index:0 app g' get
check 'vantrel-send app get Window:r' rindex range rrange
check 'vantrel-send app get Window:index:' ''
check 'vantrel-send --at View:n' name
check 'vantrel-send --data i' int32: int64:
check 'vantrel-send --data bool:t' true
check 'vantrel-send --data string:x app ' get set create delete count execute suites
check 'vantrel-send --tree ' ''
check 'vantrel-send -- -x g' get

# Without ':' among them, the whole word is replaced.
COMP_WORDBREAKS=$' \t\n"'"'"'><=;|&('
check 'vantrel-send app get Window:na' Window:name
check 'vantrel-send --data bool:f' bool:false

if ((failures)); then
    echo "$failures completion check(s) failed"
    exit 1
fi
echo "all completion checks passed"
