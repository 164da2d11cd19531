#!/usr/bin/env bash
# Makes the Debian package of the program: a fresh Release build of the program alone (no
# tests, no benchmarks) in build-package/, packed by CPack with the packages of the libraries
# it links as its dependencies (the C++ runtime, zlib, libzstd, liblzma), and libarchive's,
# which the program loads when it opens an archive. Prints the package's
# name, size and dependencies. Install it with: sudo apt-get install ./build-package/varnok_*.deb
#
# Warnings do not stop this build, as they do not stop a user's (the project's own builds,
# scripts/test.sh among them, make them errors).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
need "${PROGRAM_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"

rm -rf build-package
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DVARNOK_BUILD_TESTS=OFF \
  -DVARNOK_BUILD_BENCH=OFF
cmake --build build-package -j"$(build_jobs)"
(cd build-package && cpack -G DEB)

packages=(build-package/varnok_*.deb)
if [ ${#packages[@]} -ne 1 ] || [ ! -f "${packages[0]}" ]; then
  echo "FAILED: CPack made no single package build-package/varnok_*.deb" >&2
  exit 1
fi
package=${packages[0]}
bytes=$(stat -c %s "$package")
echo "Package: $package, $((bytes / 1024)) KiB ($bytes bytes)"
echo "Depends: $(dpkg-deb -f "$package" Depends)"
