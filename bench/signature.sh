#!/usr/bin/env bash
# The bench signature: for each game file, a hash of the four reports of a rating-list run and
# of a tournament run, as a chess engine's bench prints its node count. A change that should
# only make Varnok faster must leave every signature as it was.
#
#   bench/signature.sh PROGRAM FILE...
#
# Prints one line per file: the signature (the first 16 hex digits of the SHA-256 of the eight
# reports in a fixed order) and the file's name.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 PROGRAM FILE..." >&2
  exit 2
fi
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for file in "$@"; do
  ln -sf "$(cd "$(dirname "$file")" && pwd)/$(basename "$file")" "$work/games.pgn"
  for mode in 1 2; do
    mkdir -p "$work/$mode"
    answers="${mode}../games\n2000\n"
    [ "$mode" = 1 ] && answers="${answers}0\n"
    if ! (cd "$work/$mode" && printf "$answers" | "$program" >"$work/console") \
      || [ ! -f "$work/$mode/programs.dat" ]; then
      echo "$0: the rating run (mode $mode) failed on $file:" >&2
      cat "$work/console" >&2
      exit 1
    fi
  done
  signature=$(cd "$work" && cat 1/general.dat 1/cluster.dat 1/rating.dat 1/programs.dat \
    2/general.dat 2/cluster.dat 2/rating.dat 2/programs.dat | sha256sum | cut -c1-16)
  echo "$signature  $(basename "$file")"
  rm -rf "$work/1" "$work/2"
done
