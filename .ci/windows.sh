#!/usr/bin/env bash
# The Windows build, cross-built with MinGW-w64 on Linux and checked under wine: its unit tests,
# the end-to-end tests of the Linux build run against varnok.exe, and tests/compare_builds.sh.
# Needs the Linux build in build/ (scripts/test.sh); .ci/run calls it, and it runs alone too.
#
# wine itself fails now and then (its client loses the connection to its server, and the
# program's status comes back as 1, or a test program dies midway). A test that fails under
# wine is therefore run again, up to three times in all, and every test that passed only on a
# retry is named at the end.
set -euo pipefail
trap 'echo "FAILED: line $LINENO of .ci/windows.sh: $BASH_COMMAND" >&2' ERR
cd "$(dirname "$0")/.."
source scripts/packages.sh

step_start=$(date +%s)
step_done() {
  local now
  now=$(date +%s)
  echo "=== $1: $((now - step_start)) s"
  step_start=$now
}

need g++-mingw-w64-x86-64:x86_64-w64-mingw32-g++-posix googletest:/usr/src/googletest/CMakeLists.txt \
  wine:wine wine64:/usr/lib/wine/wine64
step_done "Windows tool chain present"

# wine keeps its state (the prefix) in the build tree. It is set up, and its server started
# for the whole step, before the build, which already runs the test programs to list their
# tests; the server is checked by a run of the program before any test relies on it.
export WINEPREFIX="$PWD/build-windows/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineboot -i </dev/null >/dev/null 2>&1 || true
# Starts a server that stays until it is told to go (wineboot's may still be ending). The
# first program it runs also starts wine's own background services, which inherit that
# program's standard streams and hold them as long as the server lives: a test runner reading
# them through a pipe would wait for ever. So the first program runs on /dev/null.
start_wine_server() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  wineserver -p
  wine cmd /c exit </dev/null >/dev/null 2>&1
}
start_wine_server
trap 'wineserver -k 2>/dev/null || true' EXIT

cmake --preset mingw-cross && cmake --build --preset mingw-cross -j"$(build_jobs)" || exit 1
step_done "Windows cross build"

wine_ready=no
for attempt in 1 2 3; do
  if [ "$(wine build-windows/varnok.exe </dev/null 2>/dev/null | tr -d '\r' | head -n 2 | tail -n 1)" \
    = "Varnok Version 1.1c_32" ]; then
    wine_ready=yes
    break
  fi
  echo "wine did not run the program (attempt $attempt of 3); restarting its server"
  start_wine_server
done
if [ "$wine_ready" != yes ]; then
  echo "FAILED: wine cannot run varnok.exe" >&2
  exit 1
fi
step_done "wine checked"

retried=()
# Runs a CTest command under wine; the tests that fail are run again, at most twice more.
#   under_wine BUILD_DIR CTEST_ARGUMENTS...
under_wine() {
  local dir=$1 failed attempt
  shift
  ctest "$@" && return 0
  for attempt in 2 3; do
    failed=$(cut -d: -f2- "$dir/Testing/Temporary/LastTestsFailed.log" | tr '\n' ' ')
    echo "Under wine, failed: ${failed}- running them again (attempt $attempt of 3)"
    if ctest "$@" --rerun-failed; then
      retried+=("$failed")
      return 0
    fi
  done
  return 1
}

# Its own unit tests, under wine.
under_wine build-windows --preset mingw-cross -j"$(build_jobs)" || exit 1
# The end-to-end tests of the Linux build, run against varnok.exe.
VARNOK_COMMAND="wine $PWD/build-windows/varnok.exe" VARNOK_NORMALISE_LINE_ENDS=1 \
  under_wine build --test-dir build --output-on-failure -j"$(build_jobs)" \
  -R '^(MainFlow|ExampleFile|RatingRun|SingleCompetition|CommandLine)\.' || exit 1
# Both builds on the example file, the real game files and the calculator: the same dialogue
# and the same reports, line ends aside.
compared=no
for attempt in 1 2 3; do
  if tests/compare_builds.sh "$PWD/build/varnok" "wine $PWD/build-windows/varnok.exe"; then
    compared=yes
    [ "$attempt" -gt 1 ] && retried+=("compare_builds.sh")
    break
  fi
  echo "Under wine, the comparison of the builds failed (attempt $attempt of 3)"
done
[ "$compared" = yes ] || exit 1
wineserver -k 2>/dev/null || true
step_done "Windows tests under wine"

if [ ${#retried[@]} -gt 0 ]; then
  echo "Passed only when run again under wine: ${retried[*]}"
else
  echo "No test needed a second run under wine."
fi
