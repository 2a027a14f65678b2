#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build stripped into a folder of its own, as the README says,
# and checks what a desktop and a software centre read of it: the menu entry
# and the icon it names, the AppStream file, the documentation, and that
# the programs carry no debugging information. The validators are those the
# distributions run; without them the files are checked and the test is
# reported skipped, naming what is missing.
#
# The installed programs carry none of the hooks of the test builds: the
# converter converts a Jet sample whatever the tests' variables ask of it,
# and neither program holds the names of those variables.
#
# usage: installed_files.sh BUILD_FOLDER CMAKE JET_SAMPLE
set -eu
build=$1
cmake=$2
sample=$3
id=org.vostry.engine
prefix=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$prefix" "$log"' EXIT
fail() { echo "installed_files: $*" >&2; exit 1; }

"$cmake" --install "$build" --strip --prefix "$prefix" >"$log" 2>&1 ||
    { cat "$log" >&2; fail "the installation failed"; }

desktop=share/applications/$id.desktop
metainfo=share/metainfo/$id.metainfo.xml
for file in bin/vostry-engine libexec/vostry/vostry-jet-import "$desktop" "$metainfo" \
    share/doc/vostry/README.md share/doc/vostry/LICENSE; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
done
icon=$(sed -n 's/^Icon=//p' "$prefix/$desktop")
[ "$icon" = "$id" ] || fail "the menu entry names the icon '$icon', not '$id'"
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
    fail "the icon $icon.svg is not installed"
for program in bin/vostry-engine libexec/vostry/vostry-jet-import; do
    if readelf -S "$prefix/$program" | grep -q '\.debug_'; then
        fail "$program is installed with its debugging information"
    fi
    if grep -q VOSTRY_JET_IMPORT "$prefix/$program"; then
        fail "$program reads a variable of the test builds (VOSTRY_JET_IMPORT...)"
    fi
done
work=$prefix/work
mkdir "$work"
cp "$sample" "$work/sample.mdb"
VOSTRY_JET_IMPORT_TEST_FAULT=crash VOSTRY_JET_IMPORT_TEST_PIDFILE="$work/pid" \
    "$prefix/libexec/vostry/vostry-jet-import" "$work/sample.mdb" "$work/converted.zvd" \
    >"$log" 2>&1 || { cat "$log" >&2; fail "the installed converter obeyed a test's fault"; }
[ -s "$work/converted.zvd" ] || fail "the installed converter wrote no converted file"
[ ! -e "$work/pid" ] || fail "the installed converter wrote a test's process id file"

missing=
for tool in desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
if [ -n "$missing" ]; then
    echo "installed_files: skipped: the validators are missing:$missing (packages desktop-file-utils, appstream)"
    exit 77
fi
desktop-file-validate "$prefix/$desktop" || fail "the menu entry does not validate"
# The whole tree: the AppStream file, and the menu entry it names as what
# launches it.
appstreamcli validate-tree --no-net --strict "$prefix" ||
    fail "the AppStream file does not validate with the menu entry"
