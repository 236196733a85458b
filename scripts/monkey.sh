#!/usr/bin/env bash
# Plays the game as a careless player would: random clicks, drags, wheel
# turns and keys, biased towards the build buttons and the map, in games
# each in a virtual X server and a user folder of its own. A game
# that ends is started again. At the end every game that ended with a
# nonzero status or wrote a sanitizer report is listed, and the script
# exits with 1 if there was one; games that showed message boxes (they go to
# the game's standard error) are named too.
#
#   scripts/monkey.sh [-t SECONDS] [-j GAMES] [-s SEED] [-b GAME] [-o FOLDER]
#                     [-l SAVE]
#
# -t  how long to play (default 600)      -j  games side by side (default 2)
# -s  first random seed (default 1)       -b  the game (default the
#     sanitizer build's, else the normal build's)
# -o  where each game's user folder and output go (default build-monkey)
# -l  a save game to go on with (as lastsave.sav; Continue loads it) instead
#     of starting new games on the first map
# Needs Xvfb and xdotool (apt-get install xvfb xdotool).
set -uo pipefail
cd "$(dirname "$0")/.."

secs=600
games=2
seed=1
game=
out=build-monkey
save=
while getopts "t:j:s:b:o:l:" opt; do
  case $opt in
    t) secs=$OPTARG ;;
    j) games=$OPTARG ;;
    s) seed=$OPTARG ;;
    b) game=$OPTARG ;;
    o) out=$OPTARG ;;
    l) save=$OPTARG ;;
    *) sed -n '2,19p' "$0"; exit 2 ;;
  esac
done
if [ -z "$game" ]; then
  for g in build-asan/src/zor build/src/zor build-play/src/zor; do
    if [ -x "$g" ]; then game=$g; break; fi
  done
fi
if [ -z "$game" ] || [ ! -x "$game" ]; then
  echo "monkey: no game built (run scripts/test.sh or scripts/play.sh first, or name one with -b)" >&2
  exit 2
fi
for tool in Xvfb xdotool; do
  if ! command -v "$tool" > /dev/null; then
    echo "monkey: $tool is missing (apt-get install xvfb xdotool)" >&2
    exit 2
  fi
done
game=$(realpath "$game")
if [ -n "$save" ]; then
  if [ ! -f "$save" ]; then
    echo "monkey: no save game $save" >&2
    exit 2
  fi
  save=$(realpath "$save")
fi
mkdir -p "$out"
out=$(realpath "$out")

# One game after another on one virtual screen until the time is up. The
# window opens at 1024 x 768 in the top left corner of the screen.
play() {
  local n=$1 dir=$out/game$1
  RANDOM=$2
  rm -rf "$dir"
  mkdir -p "$dir/user/Zor/saves"
  [ -n "$save" ] && cp "$save" "$dir/user/Zor/saves/lastsave.sav"
  local fd_file=$dir/display
  Xvfb -displayfd 3 -screen 0 1280x1024x24 3> "$fd_file" > /dev/null 2>&1 &
  local xvfb=$!
  local tries=0
  while [ ! -s "$fd_file" ] && [ $tries -lt 50 ]; do sleep 0.1; tries=$((tries + 1)); done
  export DISPLAY=:$(head -n 1 "$fd_file")
  local keys=(Escape Return space Tab BackSpace Delete Left Right Up Down plus minus s q c x a 1 2 3 4 5 6 7 8 9 0
              KP_1 KP_2 KP_3 KP_4 KP_6 KP_7 KP_8 KP_9 Home End Page_Up Page_Down F1 F2 F5 F10 shift+Tab ctrl+a
              ctrl+c ctrl+v period comma slash)
  local end=$((SECONDS + secs)) run=0 pid=
  while [ $SECONDS -lt $end ]; do
    if [ -z "$pid" ] || ! kill -0 "$pid" 2> /dev/null; then
      if [ -n "$pid" ]; then
        wait "$pid"
        echo "run $run: status $?" >> "$dir/runs"
      fi
      run=$((run + 1))
      XDG_DATA_HOME=$dir/user DAX_MSGBOX=stderr ASAN_OPTIONS=detect_leaks=0 \
        "$game" > "$dir/run$run.out" 2> "$dir/run$run.err" &
      pid=$!
      sleep 4
      # Most games go straight on with the last save or to a new game on
      # the first map.
      if [ $((RANDOM % 4)) -eq 0 ]; then
        :
      elif [ -n "$save" ]; then
        xdotool mousemove 512 336 click 1 sleep 4 key c sleep 2
      else
        xdotool mousemove 512 371 click 1 sleep 1 mousemove 105 165 click 1 sleep 0.3 \
          mousemove 512 607 click 1 sleep 3 key c sleep 2 mousemove 510 408 click 1
      fi
      continue
    fi
    local r=$((RANDOM % 100)) x=$((RANDOM % 1024)) y=$((RANDOM % 768))
    if [ $r -lt 15 ]; then
      # A build button, then perhaps an entry of the list it opens.
      local by=$((57 + 35 * (RANDOM % 9)))
      xdotool mousemove 942 $by click 1
      [ $((RANDOM % 2)) -eq 0 ] && xdotool sleep 0.2 mousemove $((780 + RANDOM % 135)) $((by - 20 + RANDOM % 80)) click 1
    elif [ $r -lt 45 ]; then
      # A short drag on the map: roads, rows of houses, demolition.
      x=$((60 + RANDOM % 780)); y=$((100 + RANDOM % 600))
      local x2=$((x - 60 + RANDOM % 120)) y2=$((y - 60 + RANDOM % 120))
      xdotool mousemove $x $y mousedown 1 mousemove $(((x + x2) / 2)) $(((y + y2) / 2)) mousemove $x2 $y2 mouseup 1
    elif [ $r -lt 75 ]; then
      xdotool mousemove $x $y click 1
    elif [ $r -lt 80 ]; then
      xdotool mousemove $x $y click 3
    elif [ $r -lt 83 ]; then
      xdotool mousemove $x $y click $((4 + RANDOM % 2))
    elif [ $r -lt 86 ]; then
      xdotool type -- "$(head -c 6 /dev/urandom | base64 | head -c $((RANDOM % 8)))"
    else
      xdotool key -- "${keys[$((RANDOM % ${#keys[@]}))]}"
    fi
    sleep "0.0$((RANDOM % 9))"
  done
  if [ -n "$pid" ]; then
    kill "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
    echo "run $run: stopped at the end" >> "$dir/runs"
  fi
  kill "$xvfb" 2> /dev/null
  wait "$xvfb" 2> /dev/null
}

echo "monkey: $games games of $game for $secs s, output in $out"
for ((i = 1; i <= games; i++)); do
  play "$i" $((seed + i - 1)) &
done
wait

bad=0
for dir in "$out"/game*; do
  [ -f "$dir/runs" ] || continue
  while read -r _ run status rest; do
    run=${run%:}
    err=$dir/run$run.err
    if { [ "$status" = status ] && [ "$rest" != 0 ]; } ||
       grep -qE "AddressSanitizer|UndefinedBehaviorSanitizer|runtime error|LeakSanitizer" "$err" 2> /dev/null; then
      echo "monkey: $dir run $run ended badly ($status $rest): see $err"
      bad=1
    elif [ -s "$err" ]; then
      # Message boxes go there: worth a look, but not a failure.
      echo "monkey: $dir run $run showed message boxes: see $err"
    fi
  done < "$dir/runs"
  echo "monkey: $(basename "$dir"): $(wc -l < "$dir/runs") runs"
done
exit $bad
