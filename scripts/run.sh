#!/usr/bin/env bash
# Set-up and the launcher's main job: installs dependencies, builds, and runs
# `treadbox-cli status` (arguments are passed on).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target treadbox-cli
exec build/Treadbox.app/Contents/MacOS/treadbox-cli status "$@"
