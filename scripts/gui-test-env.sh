#!/usr/bin/env bash
# Helpers for GUI tests on an X server (Xvfb): find a top-level window by its exact title,
# read its client area from outside, click and type into it, and keep screenshots.
#
# Usage: scripts/gui-test-env.sh COMMAND ARGS...
#   find TITLE [SECONDS]     waits (default 10 s) until a visible window has exactly TITLE;
#                            prints its X window id
#   geometry TITLE           prints "X Y WIDTH HEIGHT" of the window's client area on screen
#   click TITLE X Y [N]      moves the pointer to (X, Y) in the window's client area and
#                            clicks (N times in quick succession: 2 is a double-click)
#   type TITLE TEXT          gives the window the keyboard focus and types TEXT
#   key TITLE KEY...         as type, with key names (Return, Tab, Down)
#   screenshot NAME          saves the whole screen as NAME.png in the artifacts directory
#                            ($ZYL_ARTIFACTS, else ./artifacts); prints the file's path
#   pixel X Y                prints "R G B" (0-255) of the screen pixel at (X, Y)
#   move-resize TITLE X Y W H
#                            moves and resizes the window from outside, as a user would
#                            through a window manager
#   with-wm COMMAND...       starts the openbox window manager on $DISPLAY (three tries),
#                            waits (10 s a try) until it manages the screen, runs COMMAND with
#                            ZYL_GUI_WM=openbox set, stops openbox and exits with COMMAND's
#                            status
# The file can also be sourced; the functions are then gui_find, gui_geometry, gui_click,
# gui_type, gui_key, gui_screenshot, gui_pixel and gui_move_resize. Every wait has a
# deadline; failures exit non-zero with one line on standard error.
set -uo pipefail

gui_fail() {
  echo "gui-test-env: $*" >&2
  return 1
}

gui_require() {
  local tool
  [ -n "${DISPLAY:-}" ] || { gui_fail "DISPLAY is not set (run under xvfb-run -a)"; return 1; }
  for tool in xdotool xwininfo; do
    command -v "$tool" >/dev/null || { gui_fail "$tool is not installed"; return 1; }
  done
}

# Turns a title into an anchored extended regular expression for xdotool's --name.
gui_title_regex() {
  local escaped
  escaped=$(printf '%s' "$1" | sed -e 's/[][\.*^$+?(){}|/]/\\&/g')
  printf '^%s$' "$escaped"
}

gui_find() {
  local title=$1 seconds=${2:-10} regex id end
  gui_require || return 1
  regex=$(gui_title_regex "$title")
  end=$((SECONDS + seconds))
  while :; do
    id=$(xdotool search --onlyvisible --name "$regex" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    [ "$SECONDS" -ge "$end" ] && break
    sleep 0.1
  done
  gui_fail "no visible window titled \"$title\" after ${seconds}s"
}

gui_geometry() {
  local id info x y w h
  id=$(gui_find "$1") || return 1
  info=$(xwininfo -id "$id") || { gui_fail "xwininfo failed for $id"; return 1; }
  x=$(awk -F: '/Absolute upper-left X/ {gsub(/ /, "", $2); print $2}' <<<"$info")
  y=$(awk -F: '/Absolute upper-left Y/ {gsub(/ /, "", $2); print $2}' <<<"$info")
  w=$(awk -F: '/^ *Width/ {gsub(/ /, "", $2); print $2}' <<<"$info")
  h=$(awk -F: '/^ *Height/ {gsub(/ /, "", $2); print $2}' <<<"$info")
  [ -n "$x" ] && [ -n "$y" ] && [ -n "$w" ] && [ -n "$h" ] || { gui_fail "cannot read the geometry of $id"; return 1; }
  echo "$x $y $w $h"
}

gui_click() {
  local id count=${4:-1}
  id=$(gui_find "$1") || return 1
  # No --sync: it waits for a motion that never comes when the pointer is already there, and
  # the server handles the move before the click in any case.
  xdotool mousemove --window "$id" "$2" "$3" click --repeat "$count" --delay 80 1 ||
    gui_fail "click in \"$1\" failed"
}

# Without a window manager the focus follows the pointer's window only once FLTK is told,
# so the window gets the input focus explicitly before the keys are sent.
gui_focus() {
  local id=$1
  xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
}

gui_type() {
  local id
  id=$(gui_find "$1") || return 1
  gui_focus "$id"
  xdotool type --delay 20 -- "$2" || gui_fail "typing into \"$1\" failed"
}

gui_key() {
  local id title=$1
  shift
  id=$(gui_find "$title") || return 1
  gui_focus "$id"
  xdotool key --delay 20 "$@" || gui_fail "keys into \"$title\" failed"
}

gui_screenshot() {
  local name=$1 dir file
  [ -n "${DISPLAY:-}" ] || { gui_fail "DISPLAY is not set"; return 1; }
  dir=${ZYL_ARTIFACTS:-$(pwd)/artifacts}
  mkdir -p "$dir" || { gui_fail "cannot make $dir"; return 1; }
  file="$dir/$name.png"
  if command -v import >/dev/null; then
    import -window root "$file" 2>/dev/null && { echo "$file"; return 0; }
  fi
  if command -v xwd >/dev/null && command -v convert >/dev/null; then
    xwd -root -silent | convert xwd:- "$file" && { echo "$file"; return 0; }
  fi
  gui_fail "cannot take a screenshot (needs import, or xwd and convert)"
}

gui_pixel() {
  local x=$1 y=$2 out
  [ -n "${DISPLAY:-}" ] || { gui_fail "DISPLAY is not set"; return 1; }
  command -v import >/dev/null || { gui_fail "import (imagemagick) is not installed"; return 1; }
  local root sw sh
  root=$(xwininfo -root) || { gui_fail "xwininfo -root failed"; return 1; }
  sw=$(awk -F: '/^ *Width/ {gsub(/ /, "", $2); print $2}' <<<"$root")
  sh=$(awk -F: '/^ *Height/ {gsub(/ /, "", $2); print $2}' <<<"$root")
  if ! [[ "$x" =~ ^[0-9]+$ && "$y" =~ ^[0-9]+$ ]] || [ "$x" -ge "$sw" ] || [ "$y" -ge "$sh" ]; then
    gui_fail "pixel $x,$y is off the ${sw}x${sh} screen"
    return 1
  fi
  # One pixel as text: "0,0: (40,170,60)  #28AA3C  srgb(40,170,60)".
  out=$(import -window root -crop "1x1+$x+$y" -depth 8 txt:- 2>/dev/null | grep -v '^#') ||
    { gui_fail "cannot read the pixel at $x,$y"; return 1; }
  sed -nE 's/^[0-9]+,[0-9]+: *\( *([0-9]+), *([0-9]+), *([0-9]+).*/\1 \2 \3/p' <<<"$out" | head -n 1 | grep . ||
    gui_fail "cannot parse the pixel at $x,$y: $out"
}

gui_move_resize() {
  local id
  id=$(gui_find "$1") || return 1
  xdotool windowmove "$id" "$2" "$3" windowsize "$id" "$4" "$5" || gui_fail "cannot move or resize \"$1\""
}

# True once a window manager has taken the screen: openbox sets _NET_SUPPORTING_WM_CHECK on
# the root window when it is ready to manage windows.
gui_wm_ready() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# Starts openbox in the background (its pid in gui_wm_pid) and waits until it manages the
# screen; fails if it ends first or takes longer than `seconds`.
gui_start_wm() {
  local config=$1 seconds=$2 end
  XDG_CONFIG_HOME="$config" openbox --sm-disable >"$config/openbox.log" 2>&1 &
  gui_wm_pid=$!
  end=$((SECONDS + seconds))
  until gui_wm_ready; do
    if ! kill -0 "$gui_wm_pid" 2>/dev/null || [ "$SECONDS" -ge "$end" ]; then
      kill "$gui_wm_pid" 2>/dev/null
      wait "$gui_wm_pid" 2>/dev/null
      return 1
    fi
    sleep 0.1
  done
}

gui_with_wm() {
  local end rc config attempt
  gui_require || return 1
  command -v openbox >/dev/null || { gui_fail "openbox is not installed"; return 1; }
  command -v xprop >/dev/null || { gui_fail "xprop is not installed"; return 1; }
  # The server may still be coming up (a virtual one just started): wait until it answers.
  end=$((SECONDS + 10))
  until xprop -root >/dev/null 2>&1; do
    [ "$SECONDS" -ge "$end" ] && { gui_fail "the X server on $DISPLAY does not answer"; return 1; }
    sleep 0.1
  done
  gui_wm_ready && { gui_fail "a window manager already runs on $DISPLAY"; return 1; }
  # A private configuration directory: the user's own openbox settings play no part.
  config=$(mktemp -d) || { gui_fail "cannot make a directory for openbox"; return 1; }
  for attempt in 1 2 3; do
    gui_start_wm "$config" 10 && break
    if [ "$attempt" -eq 3 ]; then
      gui_fail "openbox did not take the screen: $(cat "$config/openbox.log")"
      rm -rf "$config"
      return 1
    fi
  done
  ZYL_GUI_WM=openbox "$@"
  rc=$?
  kill "$gui_wm_pid" 2>/dev/null
  wait "$gui_wm_pid" 2>/dev/null
  rm -rf "$config"
  return $rc
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  cmd=${1:-}
  [ $# -gt 0 ] && shift
  case "$cmd" in
    find) [ $# -ge 1 ] && gui_find "$@" ;;
    geometry) [ $# -eq 1 ] && gui_geometry "$1" ;;
    click) [ $# -eq 3 ] || [ $# -eq 4 ] && gui_click "$@" ;;
    type) [ $# -eq 2 ] && gui_type "$@" ;;
    key) [ $# -ge 2 ] && gui_key "$@" ;;
    screenshot) [ $# -eq 1 ] && gui_screenshot "$1" ;;
    pixel) [ $# -eq 2 ] && gui_pixel "$1" "$2" ;;
    move-resize) [ $# -eq 5 ] && gui_move_resize "$@" ;;
    with-wm) [ $# -ge 1 ] && gui_with_wm "$@" ;;
    *) false ;;
  esac
  rc=$?
  if [ $rc -ne 0 ] && ! grep -qE '^(find|geometry|click|type|key|screenshot|pixel|move-resize|with-wm)$' <<<"$cmd"; then
    sed -n '2,26p' "$0" >&2
  fi
  exit $rc
fi
