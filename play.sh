#!/usr/bin/env bash
# Set up, build, lay out the game root and start the launcher on its menu,
# in a window on the user's display (X11 or Wayland, through SDL2).
set -euo pipefail
cd "$(dirname "$0")"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "play: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); the launcher needs one for its window." >&2
  exit 1
fi
# A driver without a screen (as the tests use) would hide the window.
case "${SDL_VIDEODRIVER:-}" in
  offscreen | dummy) unset SDL_VIDEODRIVER ;;
esac

tools/setup.sh build
# The launcher runs in the game root; the game module is found beside it.
cd build/root
exec ../bin/launcher "$@"
