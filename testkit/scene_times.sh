#!/bin/sh
# The scene tests' run times, kept in one file of the build tree while ctest runs them side
# by side: `start FILE` empties it before the first, `total FILE` prints the sums after the
# last.
set -eu
case "$1" in
  start) rm -f "$2" ;;
  total)
    [ -f "$2" ] || { echo "scenes: no scene ran"; exit 0; }
    awk -F '\t' '
      /^match / { matches += $2; match_count++; next }
      { scenes += $2; scene_count++ }
      END {
        printf "scenes: %d single-process scenes (two headless runs each, side by side) in %.1f s;", scene_count, scenes
        printf " %d network matches in %.1f s\n", match_count, matches
      }' "$2" ;;
  *) echo "usage: $0 start|total FILE" >&2; exit 2 ;;
esac
