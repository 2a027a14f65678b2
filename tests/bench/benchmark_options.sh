#!/bin/sh
# SPDX-License-Identifier: MIT
# The command line of every benchmark program, as bench/bench_options.h
# says it: each program, each option, the status it ends with and the lines
# it prints. The programs and the ratios each names come from the list the
# build writes (bench/programs.txt: a program, a tab, its ratios).
#
#   benchmark_options.sh PROGRAMS_TXT             every program: its short run
#                                                 (--smoke) and every refusal
#   benchmark_options.sh PROGRAMS_TXT --callgrind NAME
#                                                 the program NAME's short run
#                                                 counted under callgrind
#
# A short run ends with status 0 and prints a line "ratio NAME VALUE target
# LIMIT" for every ratio it names, with VALUE a number that is not negative;
# it prints no figure that was not measured ("nan", instructions outside
# callgrind), no negative time, and not both that the output box filled up
# and that it never did. A refused command line ends with status 2, names
# what it refuses, prints no ratio and starts no callgrind.
set -u
list=$1
mode=${2:-}
only=${3:-}
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "benchmark_options: $*" >&2
    failures=$((failures + 1))
}

# Runs the program with the arguments; its status in $status, what it
# printed in $work/out and $work/err.
run() {
    "$@" </dev/null >"$work/out" 2>"$work/err"
    status=$?
    # Google Benchmark colours its table where TERM names a colour terminal.
    sed -i 's/\x1b\[[0-9;]*m//g' "$work/out" "$work/err"
}

show() {
    echo "--- stdout:" >&2
    tail -n 40 "$work/out" >&2
    echo "--- stderr:" >&2
    tail -n 40 "$work/err" >&2
}

# A short run that measured: every ratio, every figure a figure.
check_measured() {
    name=$1
    ratios=$2
    counted=$3
    what="$name $4"
    if [ "$status" -ne 0 ]; then
        fail "$what ended with status $status"
        show
        return
    fi
    for ratio in $ratios; do
        grep -Eq "^ratio $ratio [0-9]+(\.[0-9]+)? target " "$work/out" ||
            fail "$what printed no figure for the ratio $ratio"
    done
    if grep -Eiq -- '-?nanx?([^[:alnum:]]|$)' "$work/out" "$work/err"; then
        fail "$what printed a figure that was not measured (nan):"
        grep -Ei -- '-?nanx?([^[:alnum:]]|$)' "$work/out" "$work/err" >&2
    fi
    if grep -Eq -- '-[0-9]+(\.[0-9]+)? ?(us|ms|s|x)([^[:alnum:]]|$)' "$work/out" "$work/err"; then
        fail "$what printed a negative time:"
        grep -E -- '-[0-9]+(\.[0-9]+)? ?(us|ms|s|x)([^[:alnum:]]|$)' "$work/out" "$work/err" >&2
    fi
    if grep -q "once the box was full" "$work/err" && grep -q "never filled up" "$work/err"; then
        fail "$what said both that the box filled up and that it never did"
    fi
    if [ "$counted" = yes ]; then
        grep -qw instr "$work/out" "$work/err" ||
            fail "$what counted instructions but printed none"
    elif grep -qw instr "$work/out" "$work/err"; then
        fail "$what printed instructions it did not count:"
        grep -w instr "$work/out" "$work/err" | head -n 5 >&2
    fi
}

# A refused command line: status 2, what is refused named, no figure, no
# callgrind started.
check_refused() {
    name=$1
    named=$2
    shift 2
    run "$@"
    what="$name $(echo "$@" | cut -d' ' -f2-)"
    if [ "$status" -ne 2 ]; then
        fail "$what ended with status $status, not 2 (refused)"
        show
        return
    fi
    grep -qF -- "$named" "$work/err" || { fail "$what did not name $named"; show; }
    if grep -q '^ratio ' "$work/out"; then fail "$what printed ratios"; fi
    if grep -q 'Callgrind, a call-graph' "$work/err"; then fail "$what started callgrind"; fi
}

if [ "$mode" = --callgrind ]; then
    program=$(cut -f1 "$list" | grep "/$only\$")
    [ -n "$program" ] || { echo "benchmark_options: no program $only in $list" >&2; exit 1; }
    ratios=$(grep "^$program	" "$list" | cut -f2)
    # --callgrind, and an option for callgrind that it takes.
    run "$program" --smoke --callgrind --callgrind=--dump-instr=yes
    check_measured "$only" "$ratios" yes "--smoke --callgrind --callgrind=--dump-instr=yes"
    [ "$failures" -eq 0 ] || exit 1
    exit 0
fi

while IFS='	' read -r program ratios; do
    name=$(basename "$program")
    echo "== $name"
    run "$program" --smoke
    check_measured "$name" "$ratios" no --smoke
    # The options every program takes, in its usage.
    run "$program" --no-such-option
    for option in --smoke --callgrind --callgrind=OPTION; do
        grep -qF -- "[$option]" "$work/err" || fail "$name's usage does not name $option"
    done
    check_refused "$name" --no-such-option "$program" --no-such-option
    check_refused "$name" --no-such-option "$program" --smoke --no-such-option
    check_refused "$name" --no-such-option "$program" --smoke --callgrind --no-such-option
    check_refused "$name" --no-such-option "$program" --smoke --callgrind=--dump-instr=yes \
        --no-such-option
    check_refused "$name" 12abc "$program" --smoke 12abc
    check_refused "$name" --callgrind= "$program" --smoke --callgrind=
    check_refused "$name" dump-instr=yes "$program" --smoke --callgrind=dump-instr=yes
    check_refused "$name" --tool "$program" --smoke --callgrind=--tool=memcheck
    check_refused "$name" --callgrind-out-file "$program" --smoke \
        "--callgrind=--callgrind-out-file=$work/dump"
    if ls "$work"/dump* >/dev/null 2>&1; then
        fail "$name wrote a dump where --callgrind-out-file said, though it refused it"
    fi
    if grep -qF -- '--benchmark_' "$work/err"; then
        check_refused "$name" --benchmark_no_such "$program" --smoke --benchmark_no_such=1
    fi
    case $name in
    ratio_bench)
        check_refused "$name" --only=nosuch "$program" --smoke --only=nosuch
        check_refused "$name" --window-pairs=x "$program" --smoke --window-pairs=x
        check_refused "$name" "0 (TURNS)" "$program" --smoke 0
        check_refused "$name" --xcb-window=1 "$program" --smoke --xcb-window=1
        ;;
    jet_import_bench)
        check_refused "$name" --write-large "$program" --smoke --write-large
        ;;
    esac
done <"$list"

[ "$failures" -eq 0 ] || exit 1
