#!/usr/bin/env bash
# Runs a program in a virtual X server (xvfb-run), as scripts/play.sh runs
# the game where there is no display, so that Ctrl+C, a closed terminal or
# a kill of this script end the program as its signals mean to: the
# program gets each of them, and its X server stays until it has ended.
#
#   scripts/xvfb-play.sh program [arguments]
#
# The X server ends at once on those signals, and the game would lose its
# display before it keeps its town as the last save. So xvfb-run runs in a
# session of its own, which the terminal's signals do not reach, and this
# script hands each signal it gets on to the program alone, as SIGTERM (a
# job in the background starts with SIGINT ignored); once the program has
# ended, xvfb-run stops the server. Before the program runs there is
# nothing to keep, and a signal ends the session whole. The exit status is
# the program's, as xvfb-run gives it (128 + the signal that ended it).
set -uo pipefail

if [ $# -lt 1 ]; then
  sed -n '2,8p' "$0" >&2
  exit 2
fi

pid_file=$(mktemp)
trap 'rm -f "$pid_file"' EXIT
# shellcheck disable=SC2016 # expanded by the inner shell
setsid -w xvfb-run -a -s "-screen 0 1280x1024x24" sh -c 'echo $$ > "$0"; exec "$@"' "$pid_file" "$@" &
runner=$!

# shellcheck disable=SC2317 # run by the trap below
pass_on() {
  local pid
  pid=$(cat "$pid_file" 2>/dev/null) || pid=
  if [ -n "$pid" ]; then
    kill -TERM "$pid" 2>/dev/null || true
  else
    kill -TERM -- "-$runner" 2>/dev/null || true
  fi
}
trap pass_on INT HUP TERM

# wait returns early for each signal handed on: wait again until the
# program and its server are gone.
status=0
while :; do
  wait "$runner"
  status=$?
  kill -0 "$runner" 2>/dev/null || break
done
exit "$status"
