#!/usr/bin/env bash
# The Debian package, as a user gets it: made by scripts/package.sh, its dependencies checked,
# installed with apt-get on this machine, used (the program from PATH, its manual page through
# man, a rating run of the example file from a directory of its own, the completion for bash),
# then removed, and checked gone. .ci/run calls it after the Linux tests; it runs alone too,
# as root or with sudo, on a machine where varnok is not installed.
set -euo pipefail
trap 'echo "FAILED: line $LINENO of .ci/package.sh: $BASH_COMMAND" >&2' ERR
cd "$(dirname "$0")/.."
source scripts/packages.sh
root=$PWD

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
apt_get() {
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q "$@"
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

if dpkg-query -W -f='${Status}' varnok 2>/dev/null | grep -q 'ok installed'; then
  fail "varnok is installed on this machine already; this check installs and removes it"
fi
need man-db:man

bash scripts/package.sh
package=$(echo build-package/varnok_*.deb)

# The libraries that read compressed game files are dependencies of the package.
depends=$(dpkg-deb -f "$package" Depends)
for library in libzstd1 liblzma5 libbz2-1.0 libarchive13; do
  # A dependency is "name" or "name (>= version)", entries parted by ", ".
  tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qxF "$library" \
    || fail "the package does not depend on $library: $depends"
done
# gzip goes through ISA-L, or through zlib where ISA-L is missing.
[[ ", $depends" == *", libisal2 "* || ", $depends" == *", zlib1g "* ]] ||
  fail "the package depends on neither libisal2 nor zlib1g: $depends"

# Debian's minimal images keep dpkg from installing manual pages and documents (path-exclude
# in /etc/dpkg/dpkg.cfg.d/). The page is then asked for by name, so that man can find it here;
# the documents are checked only where dpkg installs them.
page=/usr/share/man/man1/varnok.1
readme=/usr/share/doc/varnok/README.md
# Whether a path-exclude line of dpkg's configuration ("path-exclude=GLOB" or
# "path-exclude GLOB") matches the path; dpkg's glob lets "*" match "/" too, as bash's does.
excluded() {
  local line pattern
  while IFS= read -r line; do
    pattern=${line#path-exclude}
    pattern=${pattern#[= ]}
    # shellcheck disable=SC2053 # the pattern is a glob, as dpkg reads it
    [[ $1 == $pattern ]] && return 0
  done < <(cat /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/* 2>/dev/null | grep '^path-exclude' || true)
  return 1
}
dpkg_options=()
if excluded "$page"; then
  echo "dpkg here leaves manual pages out; $page is asked for"
  dpkg_options=(-o "DPkg::Options::=--path-include=$page")
fi

installed=no
remove_package() {
  [ "$installed" = yes ] || return 0
  apt_get remove varnok >/dev/null || true
}
scratch=$(mktemp -d)
trap 'remove_package; rm -rf "$scratch"' EXIT

apt_get "${dpkg_options[@]}" install "./$package"
installed=yes
hash -r

[ "$(command -v varnok)" = /usr/bin/varnok ] || fail "varnok is not /usr/bin/varnok on PATH"
version=$(varnok --version)
echo "varnok --version: $version"
[[ $version == "Varnok Version "* ]] || fail "varnok --version printed '$version'"
[ "$(man -w varnok)" = "$page" ] || fail "man -w varnok found '$(man -w varnok 2>&1)', not $page"
[ -f /usr/share/bash-completion/completions/varnok ] || fail "the completion for bash is missing"
if ! excluded "$readme"; then
  [ -f "$readme" ] || fail "$readme is missing"
fi

# A rating run of the example file from another directory, as the test build makes it.
mkdir "$scratch/installed" "$scratch/built"
(cd "$scratch/installed" && varnok --min-games 20 "$root/examples/example.pgn")
for report in general.dat cluster.dat rating.dat programs.dat; do
  [ -s "$scratch/installed/$report" ] || fail "the installed program wrote no $report"
done
if [ -x build/varnok ]; then
  (cd "$scratch/built" && "$root/build/varnok" --min-games 20 "$root/examples/example.pgn" >/dev/null)
  for report in general.dat cluster.dat rating.dat programs.dat; do
    cmp "$scratch/built/$report" "$scratch/installed/$report" ||
      fail "the installed program's $report differs from the test build's"
  done
fi

apt_get remove varnok
installed=no
hash -r
if command -v varnok >/dev/null || [ -e /usr/bin/varnok ] || [ -e "$page" ]; then
  fail "varnok is still there after apt-get remove"
fi
echo "The package $package was installed, used and removed."
