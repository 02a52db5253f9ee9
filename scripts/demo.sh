#!/usr/bin/env bash
# A whole run to watch, offline: the launcher's window on this machine's own
# Wine against a publisher on 127.0.0.1 that serves the real-Wine suite's
# stand-in programs (installer, launcher, game, .NET installers, mod
# catalog), with a fresh support root in the temporary folder. On a desktop
# (DISPLAY or WAYLAND_DISPLAY set) the window opens and you click through
# it. Without a display the path is driven through the view model: a PNG of
# the window at every state change and an overview of all of them, whose
# paths are printed; the status is not 0 when a step fails.
#
# TREADBOX_BUILD_DIR names another build folder, configured already
# (default: build/, set up with the default preset).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${TREADBOX_BUILD_DIR:-build}"
if [ "$build_dir" = build ]; then
  scripts/install-deps.sh
  cmake --preset default >/dev/null
fi
cmake --build "$build_dir" --target treadbox-demo

run_dir="$(mktemp -d "${TMPDIR:-/tmp}/treadbox-demo.XXXXXX")"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
# Wine's menu builder would write menu entries below $HOME at every session
# start; Wine's debug output is of no use here.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
export WINEDEBUG=-all
status=0
"$build_dir/tests/demo/treadbox-demo" "$run_dir" || status=$?
# After a run that got through, the prefix (a few hundred MB) goes and the
# pictures stay; after a failure everything stays to be looked at.
if [ "$status" -eq 0 ]; then
  rm -rf "$run_dir/support" "$run_dir/bundle"
fi
echo "run folder: $run_dir"
exit "$status"
