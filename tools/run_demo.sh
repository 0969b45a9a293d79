#!/bin/sh
# Starts the title executable on the demo cartridge of a build directory.
#
#   tools/run_demo.sh [BUILD_DIR]        (default: build)
#
# With a display (DISPLAY or WAYLAND_DISPLAY set) it opens the launcher on the
# demo cartridge (--launcher with the ROM named); PLAY starts the game in its
# window, which runs until it is closed. Without one it runs the game directly,
# headless under SDL's dummy video driver, for a fixed number of frames
# (VORNAK_RUN_FRAMES, default 300) and writes a screenshot of the last frame
# (VORNAK_SCREENSHOT, default demo_screenshot.ppm in the current directory).
#
# When no sound device can be opened the game itself starts silent and says
# why, so the script needs no second run for it.
# Settings and saves live beside the executable (BUILD_DIR/src/gen).
set -eu

build=${1:-build}
exe="$build/src/gen/brasswick"
rom="$build/roms/demo.sfc"
if [ ! -x "$exe" ] || [ ! -f "$rom" ]; then
  echo "run_demo: $exe or $rom is missing; build first: cmake --build $build" >&2
  exit 1
fi
rom=$(cd "$(dirname "$rom")" && pwd)/$(basename "$rom")

if [ "${SDL_VIDEODRIVER:-}" != dummy ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  mode=window
  launcher=--launcher
else
  mode=headless
  launcher=
  export SDL_VIDEODRIVER=dummy
  SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
  export SDL_AUDIODRIVER
  VORNAK_RUN_FRAMES=${VORNAK_RUN_FRAMES:-300}
  shot=${VORNAK_SCREENSHOT:-demo_screenshot.ppm}
  case "$shot" in /*) ;; *) shot="$PWD/$shot" ;; esac
  VORNAK_SCREENSHOT=$shot
  VORNAK_SCREENSHOT_FRAME=${VORNAK_SCREENSHOT_FRAME:-$VORNAK_RUN_FRAMES}
  export VORNAK_RUN_FRAMES VORNAK_SCREENSHOT VORNAK_SCREENSHOT_FRAME
  echo "run_demo: no display; running $VORNAK_RUN_FRAMES frames headless, screenshot $shot"
fi

status=0
"$exe" $launcher "$rom" || status=$?
if [ "$status" -eq 0 ] && [ "$mode" = headless ]; then
  echo "run_demo: screenshot written to $VORNAK_SCREENSHOT"
fi
exit "$status"
