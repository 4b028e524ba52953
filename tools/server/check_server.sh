#!/usr/bin/env bash
# Runs the dedicated server host from the game root.
#   check_server.sh realtime SERVER GAME_ROOT: it ticks as often as its game
#     time says (one tick per 0.05 s, within a quarter).
#   check_server.sh badmap SERVER GAME_ROOT: a map that does not load ends it
#     with a non-zero exit status and the reason.
set -u
mode=$1 server=$2 root=$3
cd "$root" || exit 1
case $mode in
realtime)
  out=$("$server" --frames 100 --clients 2 --tick 0.05 2>/dev/null)
  status=$?
  if [ "$status" -ne 0 ]; then
    echo "server exited with status $status"
    exit 1
  fi
  ticks=$(grep -c '^TickRate: ' <<<"$out")
  seconds=$(sed -n 's/^server: [0-9]* frames, \([0-9.]*\) s of game time$/\1/p' <<<"$out")
  echo "ticks: $ticks, game time: ${seconds:-?} s"
  awk -v t="$ticks" -v s="${seconds:-0}" 'BEGIN { e = s / 0.05; exit !(s > 0.5 && t >= 0.75 * e && t <= e + 1) }'
  ;;
badmap)
  err=$("$server" --map maps/missing.mapa --frames 5 2>&1 >/dev/null)
  status=$?
  echo "exit status $status"
  [ "$status" -ne 0 ] && grep -q 'did not load' <<<"$err"
  ;;
*)
  exit 2
  ;;
esac
