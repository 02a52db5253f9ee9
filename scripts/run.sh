#!/usr/bin/env bash
# Set-up and the launcher itself: installs dependencies, builds, and starts
# the window (arguments are passed on, e.g. --support-root /abs/dir). Without
# a display the window is drawn offscreen: its first frame is saved as a PNG,
# the file's path is printed, and the launcher ends with status 0.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target Treadbox
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
exec build/Treadbox.app/Contents/MacOS/Treadbox "$@"
