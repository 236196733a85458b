#!/usr/bin/env bash
# Builds the game's Debian package and checks it with lintian: installs
# what is missing, builds the game in build-package/ as Debian builds its
# packages (dpkg-buildflags' hardening flags, optimised across files at
# link time like scripts/play.sh), lays it out as Debian lays out games
# (/usr/games/zor, its files in /usr/share/games/zor/) and has CPack make
# build-package/zor_<version>_<arch>.deb, whose dependencies dpkg-shlibdeps
# finds from the libraries the program links. Fails when lintian finds an
# error; its warnings and notes are printed.
#
#   scripts/package.sh            (ZOR_JOBS=4 scripts/package.sh: four compilers)
#
# scripts/test-package.sh then tries the package in a clean Debian 12 root.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --no-lua-source

jobs=${ZOR_JOBS:-$(nproc 2>/dev/null || echo 2)}
out=build-package
# Debian's flags for a package: the hardening of its programs. CMake reads
# CFLAGS, CXXFLAGS and LDFLAGS when it first configures a folder, not
# CPPFLAGS, which go in front of the others. The source folder is named
# "." in what the compiler writes (-ffile-prefix-map).
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS"

configure() {
  cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOR_TESTS=OFF -DZOR_BENCH=OFF -DZOR_LTO="$1" \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games -DZOR_FILES_DIR=share/games/zor > /dev/null
}
build() {
  configure "$1" && cmake --build "$out" -j "$jobs"
}
# Should the optimisation at link time fail with some compiler, the game is
# built without it (the flags above stay in the folder's cache: a folder
# configured before is configured afresh).
rm -f "$out/CMakeCache.txt"
if ! build ON; then
  echo "package.sh: the build optimised at link time failed; building without that optimisation" >&2
  rm -f "$out/CMakeCache.txt"
  build OFF
fi

rm -f "$out"/zor_*.deb
(cd "$out" && cpack -G DEB > cpack.log) || { cat "$out/cpack.log" >&2; exit 1; }
deb=$(ls "$out"/zor_*.deb)
echo "package: $deb"
dpkg-deb --field "$deb" Depends | sed 's/^/depends on: /'

# Lintian's tags, every level; an error fails. Root may run it (a
# container's build), with its note about that left out.
lintian --pedantic --display-info --display-experimental "$deb" 2>&1 |
  grep -v '^running with root privileges is not recommended!$' | tee "$out/lintian.log" || true
if grep -q '^E: ' "$out/lintian.log"; then
  echo "package.sh: lintian found errors in $deb" >&2
  exit 1
fi
echo "package.sh: $deb is built; lintian found no error"
