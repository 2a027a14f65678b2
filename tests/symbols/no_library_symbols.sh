#!/bin/sh
# SPDX-License-Identifier: MIT
# Fails when PROGRAM defines a symbol of a library it links: a function of
# Qt (or of any other shared library) defined again in our code would
# replace the library's own for the whole process, the library's internal
# calls included.
#
# Two checks:
#  - a symbol that the program exports and a library it loads also
#    defines: the dynamic linker binds the library's own calls to ours;
#  - a strong (non-inline) definition of a member of a Qt class or
#    namespace (a name starting with Q): Qt's inline functions and
#    template instances come out weak, so a strong one is a function of
#    Qt's written in our code, exported or not. Our own classes live in
#    namespace vostry, so their members and what moc writes for them never
#    match.
#
# usage: no_library_symbols.sh PROGRAM
set -eu
program=$1
for tool in nm ldd awk sort comm c++filt; do
    command -v "$tool" >/dev/null 2>&1 || { echo "no_library_symbols: '$tool' is missing" >&2; exit 1; }
done
[ -f "$program" ] || { echo "no_library_symbols: no program '$program'" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What the linker and the C runtime put into every program.
cat >"$work/runtime" <<'LIST'
_IO_stdin_used
__bss_start
__data_start
__dso_handle
_edata
_end
_fini
_init
_start
data_start
LIST

libraries=$(ldd "$program" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }')
[ -n "$libraries" ] || { echo "no_library_symbols: ldd lists no libraries of $program" >&2; exit 1; }
# Each symbol the libraries export, with its kind: "T" when any of them
# defines it as a function of its own (not an inline copy).
# shellcheck disable=SC2086
nm -D --defined-only $libraries 2>/dev/null |
    awk 'NF >= 3 { sub(/@.*/, "", $3); print $2, $3 }' >"$work/libraries"
nm -D --defined-only "$program" | awk 'NF >= 3 { print $2, $3 }' >"$work/exported"
# Replaced: one we define strongly that a library exports, or one we define
# at all (an inline copy included) that a library defines as its own
# function. Inline functions and type information that both sides hold as
# weak copies of the same header are not replacements.
awk -v runtime="$work/runtime" '
    BEGIN { while ((getline name < runtime) > 0) skip[name] = 1 }
    FNR == NR { if (!($2 in kind) || $1 == "T") kind[$2] = $1; next }
    ($2 in kind) && !($2 in skip) && ($1 ~ /^[TDBRGS]$/ || kind[$2] == "T") { print $2 }
' "$work/libraries" "$work/exported" | sort -u >"$work/replaced"
# Strong definitions (text, data, read-only data, bss) of Q... members.
nm -C --defined-only "$program" |
    awk '$2 ~ /^[TDBR]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }' |
    grep -E '^Q[A-Za-z0-9_]*(<.*>)?::' >"$work/qt_members" || true

status=0
if [ -s "$work/replaced" ]; then
    echo "$program defines symbols that a library it loads also defines:"
    c++filt <"$work/replaced" | sed 's/^/  /'
    status=1
fi
if [ -s "$work/qt_members" ]; then
    echo "$program defines members of Qt's classes:"
    sed 's/^/  /' "$work/qt_members"
    status=1
fi
[ $status -eq 0 ] && echo "$program defines no symbol of a library it loads"
exit $status
