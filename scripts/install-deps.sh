#!/usr/bin/env bash
# Installs the Debian packages the build, the game and the tests need, when
# any of them is missing, and fetches Debian's own source of Lua 5.1 into
# deps/lua5.1/ when it is not there: the sanitizer build compiles it with
# the sanitizers (CONTRIBUTING.md, "Build settings"). Run as root (or with
# sudo available).
#
#   scripts/install-deps.sh [--no-lua-source]
#
# --no-lua-source installs the packages only (scripts/play.sh: the game
# links Debian's liblua5.1).
set -euo pipefail
cd "$(dirname "$0")/.."

lua_source=1
case "${1:-}" in
  --no-lua-source) lua_source=0 ;;
  "") ;;
  *) sed -n '2,11p' "$0"; exit 2 ;;
esac

packages=(
  build-essential dpkg-dev cmake pkg-config
  liballegro5-dev liballegro-image5-dev liballegro-ttf5-dev liballegro-dialog5-dev
  liblua5.1-0-dev zlib1g-dev libpng-dev libjpeg-dev
  libgtest-dev libbenchmark-dev
  xvfb xauth fonts-dejavu-core procps
  # The checks of the installed game and of its package: the validators of
  # the menu entry, the AppStream data, the manual page and the package,
  # the tools that find its window, and the clean root of
  # scripts/test-package.sh.
  desktop-file-utils appstream man-db lintian xdotool x11-utils debootstrap
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -ne 0 ]; then
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian's source of Lua 5.1, its patches applied, as `apt-get source`
# unpacks it. A folder that holds the patched sources is complete: the
# fetch moves it into place only once it has unpacked.
lua_dir=deps/lua5.1
if [ "$lua_source" -eq 0 ] || [ -f "$lua_dir/.pc/applied-patches" ]; then
  exit 0
fi

# apt fetches sources only from deb-src entries. Debian 12 lists the
# binary archive alone (Types: deb in debian.sources); the same archive
# serves the sources, so its first entry is copied as a deb-src one.
added=/etc/apt/sources.list.d/debian-src.sources
add_deb_src() {
  local from=/etc/apt/sources.list.d/debian.sources stanza=
  if [ -f "$from" ]; then
    stanza=$(awk 'NF == 0 { if (seen) exit; next } { seen = 1; print }' "$from" |
      sed -E 's/^Types:.*/Types: deb-src/')
  elif [ -f /etc/apt/sources.list ]; then
    stanza=$(grep -m1 -E '^deb[[:space:]]' /etc/apt/sources.list | sed -E 's/^deb[[:space:]]/deb-src /')
    added=/etc/apt/sources.list.d/debian-src.list
  fi
  if [ -z "$stanza" ]; then
    echo "install-deps: no Debian archive found in /etc/apt to fetch Lua's source from" >&2
    return 1
  fi
  echo "adding the archive's sources to apt: $added"
  printf '%s\n' "$stanza" | "${sudo_cmd[@]}" tee "$added" > /dev/null
}

echo "fetching Debian's source of Lua 5.1 into $lua_dir/ (for the sanitizer build)"
mkdir -p deps
work=$(mktemp -d deps/.fetch.XXXXXX)
trap 'rm -rf "$work"' EXIT
# As root, apt downloads as root into the folder (its download user could
# not write there, and would say so).
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(-o APT::Sandbox::User=root)
fetch() { (cd "$work" && apt-get source -qq "${sandbox[@]}" lua5.1 > /dev/null); }
# A machine whose apt knows the sources already fetches at once; else the
# archive's sources are added (once) and apt's lists fetched first.
if ! fetch 2> /dev/null; then
  if [ ! -f "$added" ] && [ ! -f "${added%.sources}.list" ]; then
    add_deb_src
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  fetch
fi
unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'lua5.1-*')
if [ -z "$unpacked" ] || [ ! -f "$unpacked/.pc/applied-patches" ]; then
  echo "install-deps: apt-get source lua5.1 left no patched source in $work" >&2
  exit 1
fi
rm -rf "$lua_dir"
mv "$unpacked" "$lua_dir"
echo "Lua's source is in $lua_dir/ ($(sed -n '1s/.*(\(.*\)).*/\1/p' "$lua_dir/debian/changelog"))"
