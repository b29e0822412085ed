#!/usr/bin/env bash
# Brings up a headless accessibility desktop: a virtual X server, a private session bus, the
# accessibility bus and its registry, and (unless --bare) gtk3-widget-factory and a Qt 5 example
# with accessibility switched on. For trying the bridge without a desktop, and for the tests.
#
# Usage:
#   scripts/a11y-desktop.sh start [OPTIONS]    brings it up in the background and prints the
#                                              environment to use it, as "export NAME='value'"
#                                              lines: eval "$(scripts/a11y-desktop.sh start)"
#   scripts/a11y-desktop.sh stop [DIR]         stops everything that start started (DIR: the
#                                              A11Y_DESKTOP_DIR it printed, else the variable)
#   scripts/a11y-desktop.sh serve [OPTIONS]    in the foreground: prints the environment, then
#                                              "ready", and keeps it up until SIGTERM, SIGINT or
#                                              SIGHUP, or until the process given by --watch ends
#   scripts/a11y-desktop.sh run [OPTIONS] -- COMMAND [ARG...]
#                                              runs COMMAND on it and stops it afterwards; exits
#                                              with COMMAND's status
#   scripts/a11y-desktop.sh --help             prints this text
# Options:
#   --bare          no applications: the X server, the buses and the registry only
#   --qt EXAMPLE    the Qt 5 example to start (default: gallery; e.g. lineedits, sliders)
#   --watch PID     (serve) stop as well when process PID has ended
#   --size WxHxD    the virtual screen (default 1280x1024x24)
#
# Printed variables: DISPLAY, DBUS_SESSION_BUS_ADDRESS, AT_SPI_BUS_ADDRESS, A11Y_DESKTOP_DIR (a
# private directory, removed on stop), A11Y_DESKTOP_PID (the process that keeps it up),
# A11Y_DESKTOP_A11Y_BUS_PID (the accessibility bus daemon) and, unless --bare,
# A11Y_DESKTOP_GTK_PID, A11Y_DESKTOP_QT_PID and A11Y_DESKTOP_QT_NAME. Applications started on it
# need the first three; a Qt 5 one also QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1; none may have
# NO_AT_BRIDGE set.
# Every step has a deadline; on failure the script says which step failed on standard error, stops
# what it started and exits 1.
set -uo pipefail

readonly libexec=/usr/libexec
readonly qt_examples=/usr/lib/x86_64-linux-gnu/qt5/examples/widgets
# Bring-up takes about 0.3 s on a quiet machine and each application well under a second; these
# leave room for a machine busy with parallel tests.
readonly step_seconds=20
readonly stop_seconds=5

die() {
  echo "a11y-desktop: $*" >&2
  exit 1
}

# The comment at the top of this file, without its "#"s.
usage_text() {
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
}

usage() {
  usage_text >&2
  exit 2
}

# The value of NAME in a file of "export NAME='value'" lines.
env_value() {
  sed -n "s/^export $2='\\(.*\\)'\$/\\1/p" "$1" | head -n 1
}

# ---- serve: the process that owns every other one ---------------------------------------------

bare=0
qt_example=gallery
watch_pid=
screen_size=1280x1024x24
dir=
pids=()          # every process started here, in start order
stopping=0

# `pid` and all of its descendants, deepest first.
tree() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    tree "$child"
  done
  echo "$1"
}

cleanup() {
  [ "$stopping" -eq 1 ] && return
  stopping=1
  local i p all=() left end
  # Applications first, the X server last: each goes before what it depends on. The list is
  # taken before any signal, so that children which lose their parent are still in it.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    all+=($(tree "${pids[$i]}"))
  done
  for p in "${all[@]}"; do
    kill -CONT "$p" 2>/dev/null   # a stopped application cannot act on SIGTERM
    kill -TERM "$p" 2>/dev/null
  done
  end=$((SECONDS + stop_seconds))
  while :; do
    left=()
    for p in "${all[@]}"; do
      # A zombie of ours is reaped by the wait below; one reparented elsewhere has ended.
      [ -n "$(ps -o pid= -o stat= -p "$p" 2>/dev/null | grep -v ' Z')" ] && left+=("$p")
    done
    [ ${#left[@]} -eq 0 ] && break
    if [ "$SECONDS" -ge "$end" ]; then
      echo "a11y-desktop: killing ${left[*]}, still running ${stop_seconds}s after SIGTERM" >&2
      kill -KILL "${left[@]}" 2>/dev/null
      break
    fi
    sleep 0.05
  done
  wait 2>/dev/null
  [ -n "$dir" ] && rm -rf "$dir"
}

# Waits until `check` (a command) succeeds; fails after step_seconds with `what`.
wait_for() {
  local what=$1 end=$((SECONDS + step_seconds))
  shift
  until "$@"; do
    [ "$SECONDS" -ge "$end" ] && { echo "a11y-desktop: timed out waiting for $what" >&2; return 1; }
    sleep 0.05
  done
}

file_has_line() { [ -s "$1" ] && grep -q . "$1"; }

# Starts a long-running program in the background with the desktop's environment; it gets
# SIGTERM if this shell dies without cleaning up (e.g. killed), so nothing outlives it.
# Its output goes to LOG in the private directory.
launch() {
  local log=$1
  shift
  setpriv --pdeathsig TERM "$@" >"$dir/$log" 2>&1 &
  pids+=($!)
}

# The accessible applications the registry lists, one name a line.
registered_names() {
  local children path bus
  children=$(gdbus call --address "$AT_SPI_BUS_ADDRESS" --dest org.a11y.atspi.Registry \
    --object-path /org/a11y/atspi/accessible/root \
    --method org.a11y.atspi.Accessible.GetChildren 2>/dev/null) || return 1
  # ([(':1.2', objectpath '/org/a11y/atspi/accessible/root'), (':1.4', '/org/...')],)
  while read -r bus path; do
    gdbus call --address "$AT_SPI_BUS_ADDRESS" --dest "$bus" --object-path "$path" \
      --method org.freedesktop.DBus.Properties.Get org.a11y.atspi.Accessible Name </dev/null 2>/dev/null |
      sed -n "s/^(<'\\(.*\\)'>,)\$/\\1/p"
  done < <(grep -oE "\('[^']+', (objectpath )?'[^']+'\)" <<<"$children" |
    sed -E "s/\('([^']+)', (objectpath )?'([^']+)'\)/\1 \3/")
}

# Not grep -q: it would stop reading early, and the broken pipe would fail the pipeline.
app_registered() { registered_names | grep -xF "$1" >/dev/null; }

serve() {
  local x_fd_file bus_file number
  for tool in Xvfb dbus-daemon gdbus setpriv "$libexec/at-spi-bus-launcher" "$libexec/at-spi2-registryd"; do
    command -v "$tool" >/dev/null || die "$tool is not installed (scripts/setup.sh installs it)"
  done
  if [ "$bare" -eq 0 ]; then
    command -v gtk3-widget-factory >/dev/null || die "gtk3-widget-factory is not installed (gtk-3-examples)"
    # Each example is a program of the same name in a folder of its own.
    qt_path=$(find "$qt_examples" -type f -name "$qt_example" -perm -u+x 2>/dev/null | head -n 1)
    [ -n "${qt_path:-}" ] || die "no Qt 5 example named $qt_example (qtbase5-examples)"
  fi

  trap 'exit 0' TERM INT HUP
  trap cleanup EXIT
  dir=$(mktemp -d /tmp/a11y-desktop.XXXXXX) || die "cannot make a temporary directory"
  chmod 700 "$dir"
  # The buses' sockets and the applications' runtime files live in the private directory.
  export XDG_RUNTIME_DIR=$dir
  unset NO_AT_BRIDGE AT_SPI_BUS_ADDRESS

  # 0. A sweeper that removes the directory should this shell be killed outright (SIGKILL gives
  # it no chance to clean up; its children get SIGTERM through the parent-death signal).
  launch sweeper.log sh -c 'trap "kill \$s 2>/dev/null; rm -rf \"\$0\"; exit 0" TERM
    sleep infinity & s=$!; wait $s; rm -rf "$0"' "$dir"

  # 1. The X server. -noreset: without it the server resets when the bus launcher, its last
  # client for a moment, disconnects, and the reset wipes the bus address off the root window.
  # -displayfd: the server picks a free display itself, so parallel desktops never collide.
  x_fd_file=$dir/display
  launch xvfb.log Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "$screen_size" 3>"$x_fd_file"
  wait_for "the X server" file_has_line "$x_fd_file" || exit 1
  number=$(tr -dc 0-9 <"$x_fd_file")
  [ -n "$number" ] || die "the X server gave no display number"
  export DISPLAY=:$number

  # 2. A private session bus, in the foreground so that its process is ours to stop.
  bus_file=$dir/session-bus
  launch session-bus.log dbus-daemon --session --nofork --nopidfile --address="unix:dir=$dir" --print-address=3 3>"$bus_file"
  wait_for "the session bus" file_has_line "$bus_file" || exit 1
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$bus_file")
  export DBUS_SESSION_BUS_ADDRESS

  # 3. The accessibility bus: the launcher starts its own bus daemon and puts the address on the
  # session bus (org.a11y.Bus) and on the root window (AT_SPI_BUS, read by Qt 5).
  launch bus-launcher.log "$libexec/at-spi-bus-launcher" --launch-immediately --a11y=1
  get_address() {
    AT_SPI_BUS_ADDRESS=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
      --method org.a11y.Bus.GetAddress 2>/dev/null | sed -n "s/^('\\(.*\\)',)\$/\\1/p")
    [ -n "$AT_SPI_BUS_ADDRESS" ]
  }
  wait_for "the accessibility bus address" get_address || exit 1
  export AT_SPI_BUS_ADDRESS
  # The bus daemon itself, for a test that takes the bus away.
  local a11y_bus_pid
  a11y_bus_pid=$(ps -o pid= --ppid "${pids[-1]}" 2>/dev/null | head -n 1 | tr -d ' ')

  # 4. The registry, on the accessibility bus (given that address as the session bus it exits).
  launch registryd.log "$libexec/at-spi2-registryd"
  registry_up() {
    gdbus call --address "$AT_SPI_BUS_ADDRESS" --dest org.a11y.atspi.Registry \
      --object-path /org/a11y/atspi/accessible/root \
      --method org.a11y.atspi.Accessible.GetChildren >/dev/null 2>&1
  }
  wait_for "the accessibility registry" registry_up || exit 1

  # 5. The applications. GSettings in memory and local files only: nothing else gets activated
  # on the session bus, so nothing outlives the desktop.
  export GSETTINGS_BACKEND=memory GIO_USE_VFS=local GTK_USE_PORTAL=0
  local gtk_pid= qt_pid=
  if [ "$bare" -eq 0 ]; then
    launch gtk.log gtk3-widget-factory
    gtk_pid=${pids[-1]}
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb launch qt.log "$qt_path"
    qt_pid=${pids[-1]}
    wait_for "gtk3-widget-factory on the accessibility bus" app_registered gtk3-widget-factory || exit 1
    wait_for "$qt_example on the accessibility bus" app_registered "$qt_example" || exit 1
  fi

  {
    echo "export DISPLAY='$DISPLAY'"
    echo "export DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS'"
    echo "export AT_SPI_BUS_ADDRESS='$AT_SPI_BUS_ADDRESS'"
    echo "export A11Y_DESKTOP_DIR='$dir'"
    echo "export A11Y_DESKTOP_PID='$$'"
    echo "export A11Y_DESKTOP_A11Y_BUS_PID='$a11y_bus_pid'"
    if [ "$bare" -eq 0 ]; then
      echo "export A11Y_DESKTOP_GTK_PID='$gtk_pid'"
      echo "export A11Y_DESKTOP_QT_PID='$qt_pid'"
      echo "export A11Y_DESKTOP_QT_NAME='$qt_example'"
    fi
  } >"$dir/env"
  cat "$dir/env"
  echo ready
}

# Keeps the desktop up until a stop signal or the end of the watched process.
serve_until_stopped() {
  while :; do
    # Ended, or a zombie whose parent has not reaped it yet.
    if [ -n "$watch_pid" ] && ! ps -o stat= -p "$watch_pid" 2>/dev/null | grep -v Z >/dev/null; then
      exit 0
    fi
    sleep 0.2 &
    wait $! 2>/dev/null
  done
}

# ---- commands -----------------------------------------------------------------------------------

parse_options() {
  while [ $# -gt 0 ]; do
    case "$1" in
      --bare) bare=1 ;;
      --qt) [ $# -ge 2 ] || usage; qt_example=$2; shift ;;
      --watch) [ $# -ge 2 ] || usage; watch_pid=$2; shift ;;
      --size) [ $# -ge 2 ] || usage; screen_size=$2; shift ;;
      --) shift; rest=("$@"); return ;;
      *) usage ;;
    esac
    shift
  done
  rest=()
}

cmd=${1:-}
[ $# -gt 0 ] && shift
rest=()
case "$cmd" in
  -h | --help)
    usage_text
    ;;
  serve)
    parse_options "$@"
    [ ${#rest[@]} -eq 0 ] || usage
    serve || exit 1
    serve_until_stopped
    ;;
  run)
    parse_options "$@"
    [ ${#rest[@]} -gt 0 ] || usage
    serve >/dev/null || exit 1
    command=("${rest[@]}")
    # The command runs with the desktop's environment and is not one of the processes stopped.
    "${command[@]}"
    exit $?
    ;;
  start)
    parse_options "$@"
    [ ${#rest[@]} -eq 0 ] || usage
    out=$(mktemp /tmp/a11y-desktop-start.XXXXXX) || die "cannot make a temporary file"
    # A session of its own: it outlives this shell and the terminal's job control.
    setsid "$0" serve "$@" >"$out" 2>&1 </dev/null &
    server=$!
    end=$((SECONDS + 4 * step_seconds))
    until grep -qx ready "$out"; do
      if ! kill -0 "$server" 2>/dev/null || [ "$SECONDS" -ge "$end" ]; then
        kill "$server" 2>/dev/null
        cat "$out" >&2
        rm -f "$out"
        die "the desktop did not come up"
      fi
      sleep 0.05
    done
    grep '^export ' "$out"
    rm -f "$out"
    ;;
  stop)
    [ $# -le 1 ] || usage
    target=${1:-${A11Y_DESKTOP_DIR:-}}
    [ -n "$target" ] || die "stop needs the desktop's directory (A11Y_DESKTOP_DIR)"
    [ -f "$target/env" ] || die "$target is not a running desktop's directory"
    server=$(env_value "$target/env" A11Y_DESKTOP_PID)
    [ -n "$server" ] || die "$target/env names no process"
    kill -TERM "$server" 2>/dev/null || die "the desktop's process $server has gone"
    end=$((SECONDS + 2 * stop_seconds))
    # Running and not a zombie (it has no parent left to reap it at once).
    while ps -o stat= -p "$server" 2>/dev/null | grep -qv Z; do
      [ "$SECONDS" -ge "$end" ] && die "the desktop's process $server did not stop"
      sleep 0.05
    done
    ;;
  *)
    usage
    ;;
esac
