#!/usr/bin/env bash
# Lint: clang-format in check mode over every C++ file git tracks, and
# clang-tidy with the checks of .clang-tidy over every C++ source in the build's compile
# commands. Prints one line per finding and a summary per tool; exits 1 on any finding.
# Usage: scripts/lint.sh [--format | --tidy] [BUILD_DIR]   (default: both; BUILD_DIR=build)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
what=both
case ${1:-} in
  --format) what=format; shift ;;
  --tidy) what=tidy; shift ;;
esac
build=${1:-build}
jobs=${ZYL_LINT_JOBS:-4}
status=0

lint_format() {
  local files=() bad=() f
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
  if [ ${#files[@]} -eq 0 ]; then
    echo "lint: no C++ files found (not a git checkout?)"
    return 1
  fi
  for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
  done
  for f in "${bad[@]}"; do
    echo "lint: $f is not formatted; the changes clang-format wants:"
    clang-format "$f" | diff -u "$f" - | sed -n '3,40p'
  done
  echo "lint: clang-format: ${#files[@]} files checked, ${#bad[@]} not formatted"
  [ ${#bad[@]} -eq 0 ]
}

lint_tidy() {
  if [ ! -f "$build/compile_commands.json" ]; then
    echo "lint: $build/compile_commands.json is missing: configure $build first"
    return 1
  fi
  local log
  log=$(mktemp) || return 1
  # The project's own sources only; headers of the tree are checked where they are included.
  run-clang-tidy -quiet -j "$jobs" -p "$build" \
    -header-filter="^$root/(platform|libvantrel|programs|sample|tests|bench)/" \
    "^$root/(platform|libvantrel|programs|sample|tests|bench)/" >"$log" 2>&1
  local rc=$? findings
  findings=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^/.*: (warning|error): ' | sort -u)
  if [ -n "$findings" ]; then
    printf '%s\n' "$findings" | sed 's/^/lint: /'
  elif [ $rc -ne 0 ]; then
    tail -n 20 "$log"
  fi
  echo "lint: clang-tidy: $(grep -c . <<<"$findings" | sed 's/^0$/no/') findings"
  rm -f "$log"
  [ -z "$findings" ] && [ $rc -eq 0 ]
}

if [ "$what" != tidy ]; then
  lint_format || status=1
fi
if [ "$what" != format ]; then
  lint_tidy || status=1
fi
exit $status
