# Sourced by the other scripts: installs the Debian or Ubuntu packages that a step needs and this
# machine lacks, through apt-get, as root or with sudo, and says what it installs.
#
#   need "package:probe" ...
#
# A probe is a command name, or an absolute path that the package provides. Nothing is
# installed when every probe is found.
need() {
  local missing=() item package probe
  for item in "$@"; do
    package=${item%%:*}
    probe=${item#*:}
    if [[ $probe == /* ]]; then
      [ -e "$probe" ] && continue
    else
      command -v "$probe" >/dev/null 2>&1 && continue
    fi
    missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  install_packages "${missing[@]}"
}

# Installs these packages, with a line that names them.
install_packages() {
  local run_as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "Missing: $*. Install them as root (apt-get install $*) and run this again." >&2
      return 1
    fi
    run_as_root=(sudo)
  fi
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "Missing: $*, and there is no apt-get here to install them. Install the equivalent packages and run this again." >&2
    return 1
  fi
  echo "Installing: $*"
  if [ -z "${VARNOK_APT_UPDATED:-}" ]; then
    "${run_as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    VARNOK_APT_UPDATED=1
  fi
  "${run_as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "$@"
}

# What building the program needs: the compiler and the libraries for compressed and archived
# game files (gzip through ISA-L or zlib, zstd, xz, bzip2; zip, 7z and tar through libarchive),
# which CMake finds partly through pkg-config.
PROGRAM_PACKAGES=(
  cmake:cmake
  g++:g++
  make:make
  pkg-config:pkg-config
  zlib1g-dev:/usr/include/zlib.h
  libzstd-dev:/usr/include/zstd.h
  liblzma-dev:/usr/include/lzma.h
  libisal-dev:/usr/include/isa-l/igzip_lib.h
  libbz2-dev:/usr/include/bzlib.h
  libarchive-dev:/usr/include/archive.h
)

# What building and running the tests and the benchmarks needs besides: groff renders the
# manual page and man finds the installed one (ManualPage.*, Install.*); the zstd and xz
# commands make the compressed files of the benchmark and of the README's examples, and 7z, zip
# and bzip2 the archives that the tests compare with the files they hold; numpy and
# scipy carry the Python model of the likelihood fit (Model.Likelihood*), found by the files
# they install for Debian's python3; Chromium opens the web page headless (Page.InChromium).
TEST_PACKAGES=(
  libgtest-dev:/usr/include/gtest/gtest.h
  libbenchmark-dev:/usr/include/benchmark/benchmark.h
  python3:python3
  python3-numpy:/usr/lib/python3/dist-packages/numpy/__init__.py
  python3-scipy:/usr/lib/python3/dist-packages/scipy/__init__.py
  groff-base:groff
  man-db:man
  zstd:zstd
  xz-utils:xz
  chromium:/usr/bin/chromium
  bzip2:bzip2
  zip:zip
  p7zip-full:7z
)

# What making the Debian package needs besides the program's packages: CPack finds the
# packages of the linked libraries with dpkg-shlibdeps, and the programs among the files with
# file.
PACKAGE_PACKAGES=(
  dpkg-dev:dpkg-shlibdeps
  file:file
)

# Parallel build jobs: one per core.
build_jobs() {
  nproc 2>/dev/null || echo 2
}
