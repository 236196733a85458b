#!/usr/bin/env bash
# scripts/xvfb-play.sh, which runs the game where there is no display,
# hands Ctrl+C, a closed terminal and a plain kill of itself on to the game
# while its virtual X server stays: the game can still reach its display
# when it gets the signal, keeps its town and ends, and the script ends
# with the game's status.
#
# The game here is a script that holds a connection to its X server, as the
# game does, and on any of the three signals talks to the server many times
# over (one that got the signal too is gone before that ends) and writes
# down whether every time it was reached. The
# script under test runs as the leader of a process group, as a terminal's
# foreground job does: Ctrl+C is SIGINT to that whole group, a closed
# terminal SIGHUP to it, a plain kill SIGTERM to the script alone.
#
# Nothing waits on a clock: the game says it is ready through a pipe (and
# the script's end comes through it too, should the game never start), and
# it waits on a pipe that only this test holds open, so that it ends with
# the test however the test ends.
set -euo pipefail

runner=$(cd "$(dirname "$0")/../../scripts" && pwd)/xvfb-play.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

mkfifo "$work/alive" "$work/news"
exec {alive_w}<> "$work/alive"
exec {alive_r}< "$work/alive"

cat > "$work/game.sh" <<'SCRIPT'
set -u
# Holds a connection to the display for as long as it runs, as the game
# does (an X server whose last client leaves resets, and refuses a new
# client for a moment): connected once it has printed its first line.
exec {held}< <(xprop -root -spy)
holder=$!
read -r -u "$held" _
on_end() {
  local i
  for i in $(seq 20); do
    if ! xdpyinfo > /dev/null 2> "$WORK/why"; then
      echo "lost ($DISPLAY at try $i: $(cat "$WORK/why"))" > "$WORK/result"
      exit 3
    fi
  done
  echo "kept" > "$WORK/result"
  kill "$holder"
  exit 0
}
trap on_end INT HUP TERM
echo ready > "$WORK/news"
read -r -u "$ALIVE" _ || true
exit 4
SCRIPT

# What the cases tell this test, a line at a time: "pid <n>" as a case
# starts, "ready" from the game, "ended <status>" once the script under
# test has returned. The test holds both ends, so no writer ever waits.
exec {news}<> "$work/news"

for case in "INT group" "HUP group" "TERM script"; do
  read -r sig to <<< "$case"
  echo "case: SIG$sig to the $to"
  rm -f "$work/result"
  # A job in the background starts with SIGINT ignored: the script under
  # test starts with the handling a terminal's foreground job has.
  (
    WORK=$work ALIVE=$alive_r setsid env --default-signal=INT,HUP,TERM \
      bash "$runner" bash "$work/game.sh" > "$work/out" 2>&1 &
    echo "pid $!" >&"$news"
    status=0
    wait "$!" || status=$?
    echo "ended $status" >&"$news"
  ) {alive_w}>&- &
  case_job=$!
  read -r _ pid <&"$news"
  read -r line <&"$news"
  if [ "$line" = ready ]; then
    if [ "$to" = group ]; then
      kill -s "$sig" -- "-$pid"
    else
      kill -s "$sig" "$pid"
    fi
    read -r line <&"$news"
  fi
  wait "$case_job"
  status=${line#ended }
  result=$(cat "$work/result" 2>/dev/null || echo "none")
  if [ "$result" != kept ] || [ "$status" != 0 ]; then
    echo "FAILED: SIG$sig to the $to: the game's display was $result when the signal reached it, status $status"
    cat "$work/out"
    failed=1
  fi
done
exec {alive_w}>&- {alive_r}<&- {news}<&-
exit "$failed"
