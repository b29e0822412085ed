#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR under a prefix of its own, then checks that every
# file a user and a desktop need is where it belongs, and that nothing lands outside the prefix.
# Usage: check-install.sh CMAKE BUILD_DIR SCRATCH_ROOT VERSION "ICON_SIZES"
set -uo pipefail
cmake=$1 build=$2 root=$3 version=$4 sizes=$5
prefix=/opt/vantrel-check
failures=0
fail() { echo "check-install: $*" >&2; failures=$((failures + 1)); }

rm -rf "$root"
if ! DESTDIR="$root" "$cmake" --install "$build" --prefix "$prefix" >"$root.log" 2>&1; then
  cat "$root.log" >&2
  echo "check-install: cmake --install failed" >&2
  exit 1
fi
top=$root$prefix

# Nothing outside the prefix: DESTDIR and the prefix are both honoured.
stray=$(find "$root" -mindepth 1 \( -type f -o -type l \) -not -path "$top/*")
[ -z "$stray" ] || fail "installed outside $prefix: $stray"

for program in vantrel vantrel-send vantrel-demo vantrel-atspi vantrel-inspect; do
  [ -x "$top/bin/$program" ] || fail "bin/$program is missing or not executable"
done
# The scripted peer is a test program.
[ ! -e "$top/bin/vantrel-peer" ] || fail "bin/vantrel-peer, a test program, is installed"
# Every installed program has its manual page.
for program in "$top"/bin/*; do
  name=$(basename "$program")
  [ -f "$top/share/man/man1/$name.1" ] || fail "share/man/man1/$name.1 is missing"
done

apps=$top/share/applications
for entry in org.vantrel.Vantrel.desktop org.vantrel.VantrelDemo.desktop org.vantrel.VantrelInspect.desktop; do
  file=$apps/$entry
  if [ ! -f "$file" ]; then
    fail "share/applications/$entry is missing"
    continue
  fi
  exec_line=$(sed -n 's/^Exec=//p' "$file")
  [ -x "$top/bin/${exec_line%% *}" ] || fail "$entry runs '$exec_line', which is not installed"
  icon=$(sed -n 's/^Icon=//p' "$file")
  [ -f "$top/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "$entry names the icon '$icon', which is not installed"
done
[ -f "$top/share/metainfo/org.vantrel.Vantrel.metainfo.xml" ] || fail "the metainfo is missing"

[ -f "$top/share/icons/hicolor/scalable/apps/org.vantrel.Vantrel.svg" ] || fail "the scalable icon is missing"
for size in ${sizes//;/ }; do
  png=$top/share/icons/hicolor/${size}x${size}/apps/org.vantrel.Vantrel.png
  if [ ! -f "$png" ]; then
    fail "the ${size}x${size} icon is missing"
  elif ! file "$png" | grep -q "PNG image data, $size x $size,"; then
    fail "the ${size}x${size} icon is not a $size by $size PNG: $(file -b "$png")"
  fi
done

completion=$top/share/bash-completion/completions/vantrel-send
if [ ! -f "$completion" ]; then
  fail "the bash completion is missing"
elif ! bash -c 'source "$1" && complete -p vantrel-send' _ "$completion" >/dev/null 2>&1; then
  fail "the bash completion does not register a completion for vantrel-send"
fi

for doc in LICENSE NEWS README.md dump-format.md vantrel-send.md; do
  [ -f "$top/share/doc/vantrel/$doc" ] || fail "share/doc/vantrel/$doc is missing"
done

# The programs with options print the project's one version.
for program in vantrel-send vantrel-demo vantrel-atspi vantrel-inspect; do
  out=$("$top/bin/$program" --version 2>&1)
  [ "$out" = "$program $version" ] || fail "$program --version printed '$out', not '$program $version'"
done

[ "$failures" -eq 0 ] || exit 1
echo "check-install: the tree under $prefix is complete"
