#!/usr/bin/env bash
# Builds the program alone (nothing the tests need) and rates the example game file in a
# scratch directory run/: rating list, start Elo 2000, at least 20 games.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
need "${PROGRAM_PACKAGES[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVARNOK_BUILD_TESTS=OFF -DVARNOK_BUILD_BENCH=OFF
cmake --build build -j"$(build_jobs)" --target varnok
mkdir -p run
cp examples/example.pgn run/
cd run
printf '1example\n2000\n20\n' | ../build/varnok
echo
echo "The reports are in $PWD. The rating list:"
cat rating.dat
