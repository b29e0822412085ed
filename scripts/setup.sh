#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing) and builds it.
# Usage: scripts/setup.sh [BUILD_DIR [CMAKE_OPTION...]]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev   # compilers; clang for the fuzzers
  libgtest-dev libgmock-dev libbenchmark-dev        # tests and benchmarks
  libfltk1.3-dev fonts-dejavu-extra                 # the FLTK display and its condensed face
  xvfb x11-utils xdotool imagemagick xauth          # GUI tests: virtual X server, inspection, input, screenshots
  openbox                                           # GUI tests under a real window manager
  nlohmann-json3-dev                                # vantrel-send --json
  libatspi2.0-dev at-spi2-core dbus-daemon dbus-x11 # the accessibility bridge and its bus
  gtk-3-examples qtbase5-examples python3-pyatspi   # real applications for the bridge's tests
  firefox-esr gtk-4-examples                        # large real applications for the bridge's tests and bench
  procps libglib2.0-bin util-linux                  # the headless accessibility desktop: ps, gdbus, setpriv
  desktop-file-utils appstream groff-base           # checks of the installed desktop files and man pages
  dpkg-dev fakeroot file librsvg2-bin               # the Debian package; icon sizes from the SVG
  clang-format clang-tidy bash-completion           # lint; the completion's tests
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

build=${1:-build}
[ $# -gt 0 ] && shift
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
ninja -C "$build" ${ZYL_JOBS:+-j "$ZYL_JOBS"}   # ZYL_JOBS: parallel jobs (default: ninja's)
