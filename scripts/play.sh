#!/usr/bin/env bash
# Installs what is missing, builds the game (in build-play/, optimised across
# files at link time and without the tests, which scripts/test.sh builds in
# folders of its own) and starts it on its bundled sample world.
set -euo pipefail
cd "$(dirname "$0")/.."

# The game links Debian's liblua5.1: Lua's source is for the sanitizer build.
scripts/install-deps.sh --no-lua-source

jobs=$(nproc 2>/dev/null || echo 2)
build() {
  cmake -S . -B build-play -DZOR_TESTS=OFF -DZOR_BENCH=OFF -DZOR_LTO="$1" > /dev/null &&
    cmake --build build-play -j "$jobs" --target zor
}
# The tests never build the game this way: should the optimisation at link
# time fail with some compiler, the game is built without it.
if ! build ON; then
  echo "play.sh: the build optimised at link time failed; building without that optimisation" >&2
  build OFF
fi

game=build-play/src/zor
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # Nobody could answer a message box there: errors go to the terminal, and
  # a start-up error ends the program at once.
  export DAX_MSGBOX=stderr
  echo "no display found: the game runs in a virtual X server (xvfb-run), where it cannot be seen;" \
    "stop it with Ctrl+C, which keeps a running game as the last save"
  # Ctrl+C, a closed terminal and a kill reach the game alone, which keeps
  # its town and ends; the server stays until then.
  exec scripts/xvfb-play.sh "$game" "$@"
fi
exec "$game" "$@"
