#!/usr/bin/env bash
# Sets up, builds, then starts the sample application and the browser on the current display.
# The sample application is stopped when the browser closes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
bin=build/bin

"$bin/vantrel-demo" &
demo=$!
trap 'kill "$demo" 2>/dev/null; wait "$demo" 2>/dev/null || true' EXIT
# The browser crawls once at start: give the sample application a moment to register.
for _ in $(seq 50); do
  "$bin/vantrel-send" --timeout 100000 vantrel-demo get Name >/dev/null 2>&1 && break
  sleep 0.1
done
"$bin/vantrel"
