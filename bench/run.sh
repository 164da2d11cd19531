#!/usr/bin/env bash
# Times Varnok against `wc -l` on generated game files, with a warm page cache.
#
#   bash bench/run.sh            # from the root of the source tree
#
# Builds a Release program in $BUILD_DIR (default: build), writes the game files once into
# $BUILD_DIR/bench-data (they are kept for later runs), then for each file runs `wc -l`, a
# rating-list run (menu 1) and a tournament run (menu 2) in turn, each of them first in every
# third round, $RUNS rounds after a warm-up round, and prints the medians, the ratio to
# `wc -l`, MB/s, games/s and the peak resident memory (GNU time's maximum RSS). Then it times
# rating-list runs that show the memory and the limits rather than the reading speed: the
# programs and pairs of the large file with a fifth of its games, 20,000 programs in one
# database, and a chain of 20,000 programs. Last it prints the bench signature of every file
# (bench/signature.sh): a hash of the reports, which a change for speed alone must not move.
# The large files (1,000,000 games in matches, and as many between programs paired at random)
# need about 4.4 GB of disk and are left out when there is less.
#
# POOLS="1m 5m" adds the pools of a million and of five million programs: as many games as
# programs, each between two drawn at random, tags and result only (210 MB and 1.05 GB, made
# when first asked for, left out when the disk has no room); "10m" and "100m" ten games a
# program, 10,000,000 games between 1,000,000 programs (2.1 GB) and 100,000,000 between
# 10,000,000 (21 GB); "3k" the games of pool-10m between 3,000 programs (2.1 GB), the
# measure of the time a game of the others. A run on them takes minutes (each
# program's rating is iterated to the pass limit), so they run POOL_RUNS times (default 1), with
# no warm-up round but a `wc -l` of the file before.
#
# With the large files it also times a command-line run of a zstd copy of games-1m against
# `zstd -dc` (COMPRESSED="zstd pzstd gzip xz bzip2 zip 7z tar tgz" adds the other formats, each
# against its own tool's unpacking to standard output; the xz copy is written in blocks, by
# `xz -T0`, and the pzstd copy in frames of a few megabytes, by `pzstd`, read against
# `zstd -dc`; tgz is a tar compressed whole by gzip).
#
# Then rating-list runs of the same files on each number of threads in THREADS (default "1 2
# 4", through VARNOK_THREADS), alternating with `wc -l`; the runs above use the default, one
# thread per processor. The signatures are printed for every number of threads, and must agree.
#
# BASELINE_PROGRAM=path runs that build (an earlier one, say) beside the current one before the
# first table: a rating list of each in turn, alternating, on every file of the run and on each
# number of threads of BASELINE_THREADS (default "1 2"), RUNS rounds after a warm-up (POOL_RUNS
# for the pools, without one), and prints the medians of each, time with its spread, and their
# ratios, the current build's figure over the other's: a regression shows as a ratio above 1.
# A build older than VARNOK_THREADS runs on its own number of threads. BASELINE_ONLY=1 stops
# after that table.
#
# With the large files, a plain tar of games-1m (one member stored as it is) is timed against
# `tar -xOf`, on two threads, and against BASELINE_PROGRAM's build where it is set; its
# signature, printed with the others, must equal games-1m's.
#
# The follow mode's first reading (`--follow`, up to its first list) is timed against a run
# without it on games-100k and games-1m, alternating.
#
# Environment: BUILD_DIR, RUNS (default 7), COMPRESSED_RUNS (default RUNS: the rounds of the
# compressed copies, of which bzip2 takes minutes), SKIP_LARGE=1 to leave out the 2 GB files,
# THREADS (default "1 2 4"),
# COMPRESSED (default zstd; empty for none), POOLS (default none), POOL_RUNS (default 1),
# VARNOK_PROGRAM to time another build of the program (an earlier one, say) on the same files,
# BASELINE_PROGRAM, BASELINE_THREADS and BASELINE_ONLY (see above).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
RUNS=${RUNS:-7}
mkdir -p "$BUILD_DIR/bench-data"
DATA=$(cd "$BUILD_DIR/bench-data" && pwd)
LARGE_MB=2000 # the 1,000,000-game file (1,960 MB)
FIFTH_MB=400 # the file with its programs and pairs and a fifth of its games
SPARE_MB=200 # reports and room to spare

for tool in cmake /usr/bin/time wc awk; do
  command -v "$tool" >/dev/null || { echo "bench/run.sh needs $tool" >&2; exit 1; }
done

cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DVARNOK_WERROR=ON >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target varnok generate_games >/dev/null
VARNOK=$(cd "$BUILD_DIR" && pwd)/varnok
if [[ -n "${VARNOK_PROGRAM:-}" ]]; then
  VARNOK=$(cd "$(dirname "$VARNOK_PROGRAM")" && pwd)/$(basename "$VARNOK_PROGRAM")
  echo "Timing $VARNOK"
fi
if [[ -n "${BASELINE_PROGRAM:-}" ]]; then
  BASELINE=$(cd "$(dirname "$BASELINE_PROGRAM")" && pwd)/$(basename "$BASELINE_PROGRAM")
  [[ -x "$BASELINE" ]] || { echo "BASELINE_PROGRAM: $BASELINE_PROGRAM is no program" >&2; exit 1; }
fi
GENERATE=$(cd "$BUILD_DIR" && pwd)/bench/generate_games
mkdir -p "$DATA"

# generate NAME OPTIONS...: writes $DATA/NAME.pgn unless it exists with the same options.
generate() {
  local name=$1
  shift
  local stamp="$DATA/$name.options"
  local options
  options="version $("$GENERATE" --version): $*"
  if [[ -f "$DATA/$name.pgn" && -f "$stamp" && "$(cat "$stamp")" == "$options" ]]; then
    return
  fi
  echo "Writing $DATA/$name.pgn ($*)..."
  rm -f "$stamp"
  "$GENERATE" "$@" --output "$DATA/$name.pgn"
  echo "$options" >"$stamp"
}

free_mb() { df -Pm "$DATA" | awk 'NR == 2 { print $4 }'; }

# timed OUT_PREFIX COMMAND...: runs the command in $DATA with the input in $INPUT, appends
# its wall time in seconds to OUT_PREFIX.time and its peak RSS in KiB to OUT_PREFIX.rss.
timed() {
  local prefix=$1
  shift
  local start end
  start=$EPOCHREALTIME
  (cd "$DATA" && /usr/bin/time -f %M -o "$prefix.rss.last" "$@" <<<"$INPUT" >"$prefix.out")
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }' >>"$prefix.time"
  cat "$prefix.rss.last" >>"$prefix.rss"
}

median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
largest() { sort -g "$1" | tail -n 1; }

# bench NAME GAMES [ROUNDS [FIRST]]: the three commands on $DATA/NAME.pgn, alternating, in
# rounds FIRST (default 0, the warm-up) to ROUNDS (default $RUNS), and their table rows.
bench() {
  local name=$1 games=$2 rounds=${3:-$RUNS} first=${4:-0}
  local work="$DATA/$name.timing"
  rm -rf "$work"
  mkdir -p "$work"
  local bytes
  bytes=$(stat -c %s "$DATA/$name.pgn")
  local kinds=(wc rating tournament)
  for round in $(seq "$first" "$rounds"); do
    local tag=$work/r$round
    [[ $round -eq 0 ]] && tag=$work/warm
    # Each command goes first, second and third in turn, so that none always follows another.
    for step in 0 1 2; do
      case ${kinds[$(((round + step) % 3))]} in
        wc) INPUT="" timed "$tag-wc" wc -l "$name.pgn" ;;
        rating) INPUT=$(printf '1%s\n2000\n0' "$name") timed "$tag-rating" "$VARNOK" ;;
        tournament) INPUT=$(printf '2%s\n2000' "$name") timed "$tag-tournament" "$VARNOK" ;;
      esac
    done
  done
  local first_out=$work/warm-rating.out
  [[ $first -eq 0 ]] || first_out=$work/r$first-rating.out
  grep -q "games" "$first_out" || { echo "the rating run failed:" >&2; cat "$first_out" >&2; exit 1; }
  for kind in wc rating tournament; do
    cat "$work"/r*-"$kind".time >"$work/$kind.times"
    cat "$work"/r*-"$kind".rss >"$work/$kind.rsss"
  done
  local wc_median
  wc_median=$(median "$work/wc.times")
  for kind in wc rating tournament; do
    local label
    case $kind in
      wc) label="wc -l" ;;
      rating) label="varnok 1 (rating list)" ;;
      tournament) label="varnok 2 (tournament)" ;;
    esac
    local t rss
    t=$(median "$work/$kind.times")
    rss=$(largest "$work/$kind.rsss")
    awk -v name="$name" -v label="$label" -v t="$t" -v wc="$wc_median" -v bytes="$bytes" -v games="$games" -v rss="$rss" \
      'BEGIN { printf "| %-15s | %-24s | %8.3f | %6.2f | %7.0f | %10.0f | %7.1f |\n", name, label, t, t / wc, bytes / 1e6 / t, games / t, rss / 1024 }'
  done
}

echo "Game files in $DATA: about 1.4 GB, and 4.4 GB more for games-1m, games-1m-random and games-1m-fifth."
echo "Varnok benchmark: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), $RUNS runs after one warm-up, medians"
echo

generate games-100k --games 100000 --programs 300
large=1
if [[ "${SKIP_LARGE:-0}" == 1 ]]; then
  large=0
else
  needs_mb=0
  [[ -f "$DATA/games-1m.pgn" ]] || needs_mb=$((needs_mb + LARGE_MB))
  [[ -f "$DATA/games-1m-random.pgn" ]] || needs_mb=$((needs_mb + LARGE_MB))
  [[ -f "$DATA/games-1m-fifth.pgn" ]] || needs_mb=$((needs_mb + FIFTH_MB))
  if [[ $needs_mb -gt 0 && $(free_mb) -lt $((needs_mb + SPARE_MB)) ]]; then
    echo "Skipping the 1,000,000-game file: it needs about $((needs_mb + SPARE_MB)) MB of free disk in $DATA, $(free_mb) MB are free."
    large=0
  fi
fi
if [[ $large == 1 ]]; then
  generate games-1m --games 1000000 --programs 3000
  # The shape of the large public rating lists: every game between two programs drawn at
  # random, so that most pairs meet once.
  generate games-1m-random --games 1000000 --programs 3000 --random-pairing
fi
generate programs-20k --games 400000 --programs 20000 --neighbours 3
generate chain-20k --games 200000 --programs 20000 --neighbours 1 --spread 1
if [[ $large == 1 ]]; then
  # The programs and pairs of games-1m, a fifth of its games: the same memory.
  generate games-1m-fifth --games 200000 --programs 3000
fi

# The pools: as many programs as games, paired at random, so that most programs play once or
# twice and most pairs meet once; each needs its size of disk and room to spare.
# pool-10m and pool-100m have ten games a program: 10,000,000 games between 1,000,000
# programs, and 100,000,000 between 10,000,000. pool-3k, the measure they are held to, has the
# games of pool-10m between 3,000 programs: the same bytes a game, every pair met often.
pool_programs() {
  case $1 in
    3k) echo 3000 ;;
    1m | 10m) echo 1000000 ;;
    5m) echo 5000000 ;;
    100m) echo 10000000 ;;
  esac
}
pool_games() {
  case $1 in
    3k | 10m) echo 10000000 ;;
    100m) echo 100000000 ;;
    *) pool_programs "$1" ;;
  esac
}
pools=()
for pool in ${POOLS:-}; do
  case $pool in
    1m) pool_mb=210 ;;
    5m) pool_mb=1050 ;;
    3k | 10m) pool_mb=2100 ;;
    100m) pool_mb=21500 ;;
    *) echo "POOLS: $pool is no pool (3k, 1m, 5m, 10m or 100m)" >&2; exit 1 ;;
  esac
  if [[ ! -f "$DATA/pool-$pool.pgn" && $(free_mb) -lt $((pool_mb + SPARE_MB)) ]]; then
    echo "Skipping pool-$pool: it needs about $((pool_mb + SPARE_MB)) MB of free disk in $DATA, $(free_mb) MB are free."
    continue
  fi
  generate "pool-$pool" --games "$(pool_games "$pool")" --programs "$(pool_programs "$pool")" --random-pairing --no-moves
  pools+=("$pool")
done

# spread FILE [SCALE [FORMAT]]: the median of the numbers in FILE, with the smallest and the
# largest, each divided by SCALE (default 1) and written in FORMAT (default %.3f).
spread() {
  awk -v m="$(median "$1")" -v lo="$(sort -g "$1" | head -n 1)" -v hi="$(largest "$1")" -v scale="${2:-1}" -v f="${3:-%.3f}" \
    'BEGIN { printf f " (" f "-" f ")", m / scale, lo / scale, hi / scale }'
}

# baseline_bench NAME [ROUNDS [FIRST]]: a rating list of $DATA/NAME.pgn by the other build and
# by this one on each number of threads of BASELINE_THREADS, all of them in turn (each going
# first in its own rounds), in rounds FIRST (default 0, the warm-up) to ROUNDS (default
# $RUNS), and their table rows.
baseline_bench() {
  local name=$1 rounds=${2:-$RUNS} first=${3:-0}
  local work="$DATA/$name.baseline"
  rm -rf "$work"
  mkdir -p "$work"
  local kinds=()
  for n in ${BASELINE_THREADS:-1 2}; do
    kinds+=("other:$n" "this:$n")
  done
  for round in $(seq "$first" "$rounds"); do
    local tag=$work/r$round
    [[ $round -eq 0 ]] && tag=$work/warm
    for step in $(seq 0 $((${#kinds[@]} - 1))); do
      local kind=${kinds[$(((round + step) % ${#kinds[@]}))]}
      local program=$VARNOK
      [[ ${kind%:*} == other ]] && program=$BASELINE
      INPUT=$(printf '1%s\n2000\n0' "$name") timed "$tag-${kind/:/-t}" env VARNOK_THREADS="${kind#*:}" "$program"
    done
  done
  for n in ${BASELINE_THREADS:-1 2}; do
    for build in other this; do
      local out=$work/warm-$build-t$n.out
      [[ $first -eq 0 ]] || out=$work/r$first-$build-t$n.out
      grep -q "games" "$out" || { echo "the $build build's run on $n threads failed:" >&2; cat "$out" >&2; exit 1; }
      cat "$work"/r*-"$build"-t"$n".time >"$work/$build-t$n.times"
      cat "$work"/r*-"$build"-t"$n".rss >"$work/$build-t$n.rsss"
    done
    awk -v name="$name" -v n="$n" \
      -v ot="$(spread "$work/other-t$n.times")" -v tt="$(spread "$work/this-t$n.times")" \
      -v om="$(spread "$work/other-t$n.rsss" 1024 %.1f)" -v tm="$(spread "$work/this-t$n.rsss" 1024 %.1f)" \
      -v otm="$(median "$work/other-t$n.times")" -v ttm="$(median "$work/this-t$n.times")" \
      -v orm="$(median "$work/other-t$n.rsss")" -v trm="$(median "$work/this-t$n.rsss")" \
      'BEGIN { printf "| %-15s | %7d | %-21s | %-21s | %6.2f | %-18s | %-18s | %5.2f |\n", name, n, ot, tt, ttm / otm, om, tm, trm / orm }'
  done
}

if [[ -n "${BASELINE_PROGRAM:-}" ]]; then
  echo "Against $BASELINE: a rating list (varnok 1) by each build in turn on each number of"
  echo "threads (VARNOK_THREADS), medians (smallest-largest); x: this build's median over the other's"
  echo "| file            | threads | other s               | this s                | x time | other RSS MiB      | this RSS MiB       | x RSS |"
  echo "| --------------- | ------: | --------------------- | --------------------- | -----: | ------------------ | ------------------ | ----: |"
  baseline_bench games-100k
  if [[ $large == 1 ]]; then
    baseline_bench games-1m
    baseline_bench games-1m-random
  fi
  for pool in "${pools[@]}"; do
    INPUT="" timed "$DATA/pool-$pool.warm" wc -l "pool-$pool.pgn"
    baseline_bench "pool-$pool" "${POOL_RUNS:-1}" 1
  done
  echo
  [[ "${BASELINE_ONLY:-0}" != 1 ]] || exit 0
fi

echo "| file            | command                  | median s | x wc-l |    MB/s |    games/s | RSS MiB |"
echo "| --------------- | ------------------------ | -------: | -----: | ------: | ---------: | ------: |"
bench games-100k 100000
if [[ $large == 1 ]]; then
  bench games-1m 1000000
  bench games-1m-random 1000000
fi

# The pools' rows: a `wc -l` first, for the page cache, then no warm-up round.
for pool in "${pools[@]}"; do
  INPUT="" timed "$DATA/pool-$pool.warm" wc -l "pool-$pool.pgn"
  bench "pool-$pool" "$(pool_games "$pool")" "${POOL_RUNS:-1}" 1
done

# threads_bench NAME: `wc -l` and a rating-list run on each number of threads of THREADS, in
# turn, RUNS rounds after a warm-up, and their medians.
threads_bench() {
  local name=$1
  local work="$DATA/$name.threads"
  rm -rf "$work"
  mkdir -p "$work"
  local kinds=(wc ${THREADS:-1 2 4})
  for round in $(seq 0 "$RUNS"); do
    local tag=$work/r$round
    [[ $round -eq 0 ]] && tag=$work/warm
    for step in $(seq 0 $((${#kinds[@]} - 1))); do
      local kind=${kinds[$(((round + step) % ${#kinds[@]}))]}
      if [[ $kind == wc ]]; then
        INPUT="" timed "$tag-wc" wc -l "$name.pgn"
      else
        INPUT=$(printf '1%s\n2000\n0' "$name") timed "$tag-t$kind" env VARNOK_THREADS="$kind" "$VARNOK"
      fi
    done
  done
  cat "$work"/r*-wc.time >"$work/wc.times"
  local wc_median
  wc_median=$(median "$work/wc.times")
  for n in ${THREADS:-1 2 4}; do
    grep -q "games" "$work/warm-t$n.out" || { echo "the run on $n threads failed:" >&2; cat "$work/warm-t$n.out" >&2; exit 1; }
    cat "$work"/r*-t"$n".time >"$work/t$n.times"
    cat "$work"/r*-t"$n".rss >"$work/t$n.rsss"
    awk -v name="$name" -v n="$n" -v t="$(median "$work/t$n.times")" -v wc="$wc_median" -v rss="$(largest "$work/t$n.rsss")" \
      'BEGIN { printf "| %-15s | %7d | %8.3f | %6.2f | %7.1f |\n", name, n, t, t / wc, rss / 1024 }'
  done
}

echo
echo "Threads: a rating list (varnok 1) on each number of threads (VARNOK_THREADS)"
echo "| file            | threads | median s | x wc-l | RSS MiB |"
echo "| --------------- | ------: | -------: | -----: | ------: |"
threads_bench games-100k
if [[ $large == 1 ]]; then
  threads_bench games-1m
  threads_bench games-1m-random
fi
for pool in "${pools[@]}"; do
  if [[ $pool == 1m ]]; then
    threads_bench "pool-$pool"
  fi
done

# compressed_bench FORMAT: games-1m compressed or archived with FORMAT's own tool (zstd, gzip,
# xz, bzip2, zip, 7z, tar or tgz), then the tool's unpacking to standard output (`TOOL -dc
# FILE`, `unzip -p FILE`, `7z x -so FILE`, `tar -xOf FILE`) and a command-line rating run of the
# file, alternating, and their medians: reading a compressed file should take about as long as
# unpacking it.
compressed_bench() {
  local tool=$1 suffix unpack
  case $tool in
    zstd) suffix=pgn.zst unpack="zstd -dc" ;;
    pzstd) suffix=frames.pgn.zst unpack="zstd -dc" ;;
    gzip) suffix=pgn.gz unpack="gzip -dc" ;;
    xz) suffix=pgn.xz unpack="xz -dc" ;;
    bzip2) suffix=pgn.bz2 unpack="bzip2 -dc" ;;
    zip) suffix=zip unpack="unzip -p" ;;
    7z) suffix=7z unpack="7z x -so" ;;
    tar) suffix=tar unpack="tar -xOf" ;;
    tgz) suffix=tar.gz unpack="tar -xzOf" ;;
    *) echo "unknown format $tool" >&2; exit 2 ;;
  esac
  local file="games-1m.$suffix"
  command -v "${unpack%% *}" >/dev/null || { echo "| $file | (${unpack%% *} is not installed) | | | | | |"; return; }
  [[ $tool != pzstd ]] || command -v pzstd >/dev/null || { echo "| $file | (pzstd is not installed) | | | | | |"; return; }
  if [[ ! -f "$DATA/$file" || "$DATA/$file" -ot "$DATA/games-1m.pgn" ]]; then
    rm -f "$DATA/$file" "$DATA/$file.part"
    case $tool in
      zip) (cd "$DATA" && zip -q "$file.part" games-1m.pgn) ;;
      # At 7z's fastest level: its default takes more than half an hour for 2 GB on two
      # cores, and unpacking differs little by level (100 MB of games-1m unpacked in 1.3 s
      # from -mx=1, 1.6 s from the default, on the bench machine).
      7z) (cd "$DATA" && 7z a -bd -t7z -mx=1 "$file.part" games-1m.pgn >/dev/null) ;;
      tar) (cd "$DATA" && tar -cf "$file.part" games-1m.pgn) ;;
      tgz) (cd "$DATA" && tar -czf "$file.part" games-1m.pgn) ;;
      pzstd) pzstd -q -p "$(nproc)" -c "$DATA/games-1m.pgn" >"$DATA/$file.part" ;;
      *) "$tool" -q -T0 -c "$DATA/games-1m.pgn" >"$DATA/$file.part" 2>/dev/null \
        || "$tool" -q -c "$DATA/games-1m.pgn" >"$DATA/$file.part" ;;
    esac
    mv "$DATA/$file.part" "$DATA/$file"
  fi
  local work="$DATA/$file.timing"
  rm -rf "$work"
  mkdir -p "$work/reports"
  for round in $(seq 0 "${COMPRESSED_RUNS:-$RUNS}"); do
    local tag=$work/r$round
    [[ $round -eq 0 ]] && tag=$work/warm
    for step in 0 1; do
      if [[ $(((round + step) % 2)) == 0 ]]; then
        INPUT="" timed "$tag-unpack" sh -c "$unpack $file >/dev/null"
      else
        INPUT="" timed "$tag-varnok" "$VARNOK" --output-dir "$work/reports" "$file"
      fi
    done
  done
  grep -q "3000 programs, [0-9]* games" "$work/warm-varnok.out" || { echo "the run of $file failed:" >&2; cat "$work/warm-varnok.out" >&2; exit 1; }
  cat "$work"/r*-unpack.time >"$work/unpack.times"
  cat "$work"/r*-varnok.time >"$work/varnok.times"
  cat "$work"/r*-varnok.rss >"$work/varnok.rsss"
  local unpacked t
  unpacked=$(median "$work/unpack.times")
  t=$(median "$work/varnok.times")
  awk -v file="$file" -v u="$unpacked" -v t="$t" -v rss="$(largest "$work/varnok.rsss")" \
    -v bytes="$(stat -c %s "$DATA/$file")" -v tool="$unpack" 'BEGIN {
      printf "| %-23s | %-11s | %8.3f | %8.3f | %6.2f | %10.0f | %7.1f |\n", file, tool, u, t, t / u, bytes / 1e6 / t, rss / 1024 }'
}

if [[ $large == 1 && -n "${COMPRESSED-zstd}" ]]; then
  echo
  echo "Compressed copies of games-1m: unpacking by the format's tool, and a rating run (varnok FILE)"
  echo "| file                    | tool        | tool s   | varnok s | x tool | comp. MB/s | RSS MiB |"
  echo "| ----------------------- | ----------- | -------: | -------: | -----: | ---------: | ------: |"
  for tool in ${COMPRESSED-zstd}; do
    compressed_bench "$tool"
  done
fi

# tar_bench: a plain tar of games-1m (its member stored as it is, as `tar -cf` writes it),
# unpacked to standard output by `tar -xOf`, and a rating run (varnok FILE) on two threads by
# this build and, with BASELINE_PROGRAM, by that one, in turn, RUNS rounds after a warm-up.
tar_bench() {
  local file=games-1m.tar
  command -v tar >/dev/null || { echo "| $file | (tar is not installed) | | | | | |"; return; }
  if [[ ! -f "$DATA/$file" || "$DATA/$file" -ot "$DATA/games-1m.pgn" ]]; then
    rm -f "$DATA/$file" "$DATA/$file.part"
    (cd "$DATA" && tar -cf "$file.part" games-1m.pgn)
    mv "$DATA/$file.part" "$DATA/$file"
  fi
  local work="$DATA/$file.parts"
  rm -rf "$work"
  mkdir -p "$work/reports"
  local kinds=(unpack this)
  [[ -z "${BASELINE:-}" ]] || kinds+=(other)
  for round in $(seq 0 "$RUNS"); do
    local tag=$work/r$round
    [[ $round -eq 0 ]] && tag=$work/warm
    for step in $(seq 0 $((${#kinds[@]} - 1))); do
      local kind=${kinds[$(((round + step) % ${#kinds[@]}))]}
      case $kind in
        unpack) INPUT="" timed "$tag-unpack" sh -c "tar -xOf $file >/dev/null" ;;
        this) INPUT="" timed "$tag-this" env VARNOK_THREADS=2 "$VARNOK" --output-dir "$work/reports" "$file" ;;
        other) INPUT="" timed "$tag-other" env VARNOK_THREADS=2 "$BASELINE" --output-dir "$work/reports" "$file" ;;
      esac
    done
  done
  for kind in "${kinds[@]}"; do
    [[ $kind == unpack ]] || grep -q "3000 programs, [0-9]* games" "$work/warm-$kind.out" \
      || { echo "the $kind run of $file failed:" >&2; cat "$work/warm-$kind.out" >&2; exit 1; }
    cat "$work"/r*-"$kind".time >"$work/$kind.times"
    cat "$work"/r*-"$kind".rss >"$work/$kind.rsss"
  done
  local other="-"
  [[ -z "${BASELINE:-}" ]] || other=$(median "$work/other.times")
  awk -v file="$file" -v u="$(median "$work/unpack.times")" -v o="$other" -v t="$(median "$work/this.times")" \
    -v rss="$(largest "$work/this.rsss")" 'BEGIN {
      printf "| %-12s | %9.3f | %8s | %7.3f | %6.2f | %8s | %7.1f |\n", file, u, (o == "-" ? "-" : sprintf("%.3f", o)), t, t / u, (o == "-" ? "-" : sprintf("%.2f", t / o)), rss / 1024 }'
}

if [[ $large == 1 ]]; then
  echo
  echo "A plain tar of games-1m: unpacking by \`tar -xOf\`, and a rating run (varnok FILE) on two threads"
  echo "by the other build (BASELINE_PROGRAM) and this one; medians"
  echo "| file         | tar -xOf s | other s | this s | x tar | x other | RSS MiB |"
  echo "| ------------ | ---------: | ------: | -----: | ----: | ------: | ------: |"
  tar_bench
fi

# model_bench NAME OPTIONS: a command-line run of $DATA/NAME.pgn without the likelihood model and
# one with OPTIONS, alternating, and their medians: what the model adds to the run.
model_bench() {
  local name=$1 options=$2
  local work="$DATA/$name.model"
  rm -rf "$work"
  mkdir -p "$work/reports"
  for round in $(seq 0 "$RUNS"); do
    local tag=$work/r$round
    [[ $round -eq 0 ]] && tag=$work/warm
    for step in 0 1; do
      if [[ $(((round + step) % 2)) == 0 ]]; then
        INPUT="" timed "$tag-plain" "$VARNOK" --output-dir "$work/reports" "$name.pgn"
      else
        # shellcheck disable=SC2086 # the options are words
        INPUT="" timed "$tag-model" "$VARNOK" --output-dir "$work/reports" $options "$name.pgn"
      fi
    done
  done
  grep -q "Fitting the likelihood model" "$work/warm-model.out" || { echo "the model run of $name failed:" >&2; cat "$work/warm-model.out" >&2; exit 1; }
  cat "$work"/r*-plain.time >"$work/plain.times"
  cat "$work"/r*-model.time >"$work/model.times"
  cat "$work"/r*-model.rss >"$work/model.rsss"
  local plain t
  plain=$(median "$work/plain.times")
  t=$(median "$work/model.times")
  awk -v name="$name" -v options="$options" -v p="$plain" -v t="$t" -v rss="$(largest "$work/model.rsss")" 'BEGIN {
      printf "| %-15s | %-38s | %7.3f | %7.3f | %7.3f | %6.1f |\n", name, options, p, t, t - p, rss / 1024 }'
}

echo
echo "The likelihood model: a rating run without it (plain) and with the options, and the difference"
echo "| file            | options                                | plain s | model s | added s | RSS MiB |"
echo "| --------------- | -------------------------------------- | ------: | ------: | ------: | ------: |"
model_bench games-100k "--ml-list ml.txt"
model_bench games-100k "--ml-list ml.txt --simulations 1000"
if [[ $large == 1 ]]; then
  model_bench games-1m-random "--ml-list ml.txt"
  model_bench games-1m-random "--ml-list ml.txt --simulations 10"
fi

# follow_bench NAME: a command-line run of $DATA/NAME.pgn and the first reading of the follow
# mode (`--follow`: from its start to the line that says it follows the file, when the reports
# of the first reading are written; then SIGTERM ends it), alternating, and their medians, with
# the peak memory of each (the follow mode's from /proc when it says it follows).
follow_bench() {
  local name=$1
  local work="$DATA/$name.follow"
  rm -rf "$work"
  mkdir -p "$work/plain" "$work/follow"
  for round in $(seq 0 "$RUNS"); do
    local tag=$work/r$round
    [[ $round -eq 0 ]] && tag=$work/warm
    for step in 0 1; do
      if [[ $(((round + step) % 2)) == 0 ]]; then
        INPUT="" timed "$tag-plain" "$VARNOK" --output-dir "$work/plain" "$name.pgn"
      else
        local start end pid line
        start=$EPOCHREALTIME
        coproc FOLLOWING { cd "$DATA" && exec "$VARNOK" --follow --output-dir "$work/follow" "$name.pgn" 2>&1; }
        pid=$FOLLOWING_PID
        while IFS= read -r line <&"${FOLLOWING[0]}"; do
          [[ $line == Following* ]] && break
        done
        end=$EPOCHREALTIME
        [[ $line == Following* ]] || { echo "the follow mode on $name failed" >&2; exit 1; }
        awk '/VmHWM/ { print $2 }' "/proc/$pid/status" >>"$tag-follow.rss"
        kill -TERM "$pid"
        wait "$pid" || true
        awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }' >>"$tag-follow.time"
      fi
    done
  done
  for kind in plain follow; do
    cat "$work"/r*-"$kind".time >"$work/$kind.times"
    cat "$work"/r*-"$kind".rss >"$work/$kind.rsss"
  done
  local plain t
  plain=$(median "$work/plain.times")
  t=$(median "$work/follow.times")
  awk -v name="$name" -v p="$plain" -v t="$t" -v prss="$(largest "$work/plain.rsss")" -v rss="$(largest "$work/follow.rsss")" 'BEGIN {
      printf "| %-15s | %7.3f | %8.3f | %6.2f | %9.1f | %10.1f |\n", name, p, t, t / p, prss / 1024, rss / 1024 }'
}

echo
echo "The follow mode's first reading (to its first list) against a run without --follow"
echo "| file            | plain s | follow s | x plain | plain MiB | follow MiB |"
echo "| --------------- | ------: | -------: | ------: | --------: | ---------: |"
follow_bench games-100k
if [[ $large == 1 ]]; then
  follow_bench games-1m
fi

# Memory and limits: rating-list runs after a warm-up, the median of three, with the
# program's own summary.
echo
limits=(programs-20k chain-20k)
if [[ $large == 1 ]]; then
  limits=(games-1m-fifth games-1m "${limits[@]}")
fi
for name in "${limits[@]}"; do
  INPUT="" timed "$DATA/$name.warm" wc -l "$name.pgn"
  rm -f "$DATA/$name.time" "$DATA/$name.rss"
  for run in 1 2 3; do
    INPUT=$(printf '1%s\n2000\n0' "$name") timed "$DATA/$name" "$VARNOK"
  done
  summary=$(grep -o '[0-9]* programs, [0-9]* games\|[0-9]* cluster(s)\|[0-9]* iterations' "$DATA/$name.out" | paste -sd ' ')
  printf '%-14s: %6.2f s, %6.1f MiB peak; %s\n' "$name" "$(median "$DATA/$name.time")" \
    "$(awk '{ print $1 / 1024 }' <<<"$(largest "$DATA/$name.rss")")" "$summary"
done

# The bench signature: a hash of the four reports of both modes for every file. A change that
# should only make Varnok faster must leave every line as it was.
echo
echo "Signatures (bench/signature.sh):"
files=(games-100k programs-20k chain-20k)
if [[ $large == 1 ]]; then
  files=(games-100k games-1m games-1m-random games-1m-fifth programs-20k chain-20k)
fi
tars=()
[[ $large == 0 || ! -f "$DATA/games-1m.tar" ]] || tars=("$DATA/games-1m.tar")
for pool in "${pools[@]}"; do
  files+=("pool-$pool")
done
paths=("${files[@]/#/$DATA/}")
for n in ${THREADS:-1 2 4}; do
  echo "On $n threads:"
  VARNOK_THREADS=$n bench/signature.sh "$VARNOK" "${paths[@]/%/.pgn}" "${tars[@]}" | sed 's/\.pgn$//'
done
