#!/usr/bin/env bash
# Set up, build, lay out the game root and start the launcher.
set -euo pipefail
cd "$(dirname "$0")"

tools/setup.sh build
launcher=build/bin/launcher
if [ ! -x "$launcher" ]; then
  echo "play: the launcher is not built yet in this version; nothing to start." >&2
  exit 1
fi
cd build/root
exec "../bin/launcher" "$@"
