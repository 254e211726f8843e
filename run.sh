#!/bin/sh
# Installs what is missing, builds and starts the emulator in the current
# directory (where the ROM images are).
set -e
here="$(cd "$(dirname "$0")" && pwd)"
(cd "$here" && . ./scripts_common.sh && orvanel_install && orvanel_build build)
if [ -x "$here/build/orvanel" ] && { [ -n "$DISPLAY" ] || [ -n "$WAYLAND_DISPLAY" ]; }; then
    exec "$here/build/orvanel" "$@"
fi
shot="$here/build/orvanel-screenshot.png"
echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): running the headless runner for 3 seconds instead."
"$here/build/orvanel-run" --frames 150 --print-cpu --screen-text --screenshot "$shot" "$@"
echo "Screenshot of the last frame: $shot"
