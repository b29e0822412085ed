#!/usr/bin/env bash
# Sets up, builds, then starts the sample application and the browser on the current display;
# when the display has an accessibility bus, also the bridge (vantrel-atspi) that makes its GTK and
# Qt applications scriptable. Both are stopped when the browser closes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
bin=build/bin

# Whether this display already has an accessibility bus, asked without starting one: the
# address in the environment, the bus launcher on the session bus, or the root-window property.
has_a11y_bus() {
  [ -n "${AT_SPI_BUS_ADDRESS:-}" ] && return 0
  if command -v gdbus >/dev/null && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] &&
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.a11y.Bus 2>/dev/null | grep true >/dev/null; then
    return 0
  fi
  command -v xprop >/dev/null && xprop -root AT_SPI_BUS 2>/dev/null | grep '=' >/dev/null
}

"$bin/vantrel-demo" &
demo=$!
bridge=
# With an accessibility bus, the desktop's own GTK and Qt applications show up beside the demo.
if has_a11y_bus; then
  "$bin/vantrel-atspi" &
  bridge=$!
fi
stop_all() {
  kill "$demo" ${bridge:+"$bridge"} 2>/dev/null
  wait "$demo" ${bridge:+"$bridge"} 2>/dev/null || true
}
trap stop_all EXIT
# The browser crawls once at start: give the sample application a moment to register, and the
# bridge the second it takes to register the applications already running.
for _ in $(seq 50); do
  "$bin/vantrel-send" --timeout 100000 vantrel-demo get Name >/dev/null 2>&1 && break
  sleep 0.1
done
[ -n "$bridge" ] && sleep 1
"$bin/vantrel"
