#!/usr/bin/env bash
# Checks that no folder of src/ includes a header of a folder above it: the layers of the
# program, bottom first, are
#
#   0  platform, store      the console and the report files; the game database
#   1  pgn                  the tag reader
#   2  analysis             the stages that compute
#   3  likelihood           the maximum-likelihood model
#   4  reports, single      the report writers; the calculator
#   5  page                 the rating list as a web page
#   6  driver               the dialogue and the run
#
# A file may include headers of its own folder and of folders on a lower level, never of one
# on its own level or above. Prints every include that breaks this, and exits 1 if any does.
#
#   bash scripts/check-layers.sh [SRC_DIR]
set -euo pipefail
src=${1:-$(dirname "$0")/../src}
declare -A level=([platform]=0 [store]=0 [pgn]=1 [analysis]=2 [likelihood]=3 [reports]=4 [single]=4 [page]=5 [driver]=6)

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
