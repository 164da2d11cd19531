#!/usr/bin/env bash
# Builds the program, the tests and the benchmarks, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
need "${PROGRAM_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
# Chromium is there now: the page's test in the browser must run, not be skipped.
export VARNOK_REQUIRE_BROWSER=1

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVARNOK_BUILD_TESTS=ON -DVARNOK_BUILD_BENCH=ON \
  -DVARNOK_WERROR=ON
cmake --build build -j"$(build_jobs)"
ctest --test-dir build --output-on-failure -j"$(build_jobs)"
