#!/usr/bin/env bash
# Checks that no folder of src/ includes a header of a folder above it: the layers of the
# program, bottom first, are
#
#   0  platform, store      the console and the report files; the game database
#   1  input                the game files, plain, compressed or archived
#   2  pgn                  the tag reader
#   3  analysis             the stages that compute
#   4  likelihood           the maximum-likelihood model
#   5  reports, single      the report writers; the calculator
#   6  page                 the rating list as a web page
#   7  driver               the dialogue and the run
#
# A file may include headers of its own folder and of folders on a lower level, never of one
# on its own level or above. Prints every include that breaks this, and exits 1 if any does.
#
#   bash scripts/check-layers.sh [SRC_DIR]
set -euo pipefail
src=${1:-$(dirname "$0")/../src}
declare -A level=([platform]=0 [store]=0 [input]=1 [pgn]=2 [analysis]=3 [likelihood]=4 [reports]=5 [single]=5
  [page]=6 [driver]=7)

broken=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  if [ -z "${level[$folder]+set}" ]; then
    echo "src/$folder: a folder with no layer; add it to scripts/check-layers.sh"
    broken=1
    continue
  fi
  while IFS=: read -r file line text; do
    included=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"$text")
    [ "$included" = "$folder" ] && continue
    if [ -z "${level[$included]+set}" ] || [ "${level[$included]}" -ge "${level[$folder]}" ]; then
      echo "${file#"$src"/}:$line: $folder (layer ${level[$folder]}) includes $included (layer ${level[$included]:-?})"
      broken=1
    fi
  done < <(grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' "$dir"* || true)
done
if [ "$broken" -eq 0 ]; then
  echo "No folder of src/ includes one of its own layer or above."
fi
exit "$broken"
