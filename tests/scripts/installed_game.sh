#!/usr/bin/env bash
# The game as `cmake --install` installs it, tried as a player would: the
# build installed with DESTDIR into a temporary root under the prefix
# /opt/zor, then the installed program run from another folder, also
# through a link, with a home folder and shared data folders of the test's
# own:
#
# - the tree holds the files each install rule puts there, all readable by
#   anyone, nothing that names the source or build folder, and exactly the
#   files of install_manifest.txt (removing those uninstalls the game);
# - the menu entry passes desktop-file-validate, the AppStream data
#   appstreamcli validate, the manual page `man --warnings`, and the manual
#   names exactly the options `zor --help` names;
# - `zor --version`; `zor --check-world` on the installed world, and on
#   the data folders the game plays: the user's, each entry of
#   XDG_DATA_DIRS in order, the installed world;
# - the menu entry's Exec line starts the game to its main menu under the
#   X server this runs in (xvfb-run), its window shows the menu's icon, and
#   Q ends it with status 0.
#
#   installed_game.sh <cmake> <build folder> <source folder> <desktop id>
#
# Needs desktop-file-validate, appstreamcli, man, xdotool and xprop
# (scripts/install-deps.sh installs them).
set -u

cmake=${1:?usage: installed_game.sh <cmake> <build folder> <source folder> <desktop id>}
build=${2:?usage}
src=${3:?usage}
id=${4:?usage}

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/installed.XXXXXX") || exit 1
pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A prefix no system path shares, so that nothing installed works by a path
# written into it (a menu entry that starts /usr/bin/zor).
root=$work/root
prefix=/opt/zor
usr=$root$prefix
if ! DESTDIR=$root "$cmake" --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install failed" >&2
  exit 1
fi

# --- the installed tree -----------------------------------------------------

for file in \
  bin/zor \
  share/zor/zor.ini share/zor/zor.png \
  share/zor/data/ddm.lua share/zor/data/initial_load.lua share/zor/data/load_icons.lua \
  share/zor/data/zor.en.txt share/zor/data/maps/green_valley.lua share/zor/data/maps/green_valley.png \
  share/zor/data/triggers/green_valley.lua share/zor/data/images/gui.png \
  "share/applications/$id.desktop" \
  "share/icons/hicolor/48x48/apps/$id.png" "share/icons/hicolor/128x128/apps/$id.png" \
  "share/icons/hicolor/256x256/apps/$id.png" \
  "share/metainfo/$id.metainfo.xml" \
  share/man/man6/zor.6.gz \
  share/doc/zor/worlds.md share/doc/zor/copyright share/doc/zor/changelog.gz \
  share/doc/zor/example-world/data/bakery.lua; do
  [ -f "$usr/$file" ] || fail "$prefix/$file is not installed"
done
[ -x "$usr/bin/zor" ] || fail "$prefix/bin/zor is not executable"
# Each size is the picture at that size, and the window's icon is the
# menu's at 128 pixels.
for size in 48 128 256; do
  icon=$usr/share/icons/hicolor/${size}x$size/apps/$id.png
  [ -f "$icon" ] || continue
  got=$(od -An -tu4 --endian=big -j16 -N8 "$icon" | tr -s ' ')
  [ "$got" = " $size $size" ] || fail "$icon is not $size x $size pixels:$got"
done
cmp -s "$usr/share/zor/zor.png" "$usr/share/icons/hicolor/128x128/apps/$id.png" ||
  fail "the window's icon $prefix/share/zor/zor.png is not the menu's 128-pixel icon"

# Anyone may read every file and enter every folder.
unreadable=$(find "$root" ! -perm -o+r -o -type d ! -perm -o+x)
[ -z "$unreadable" ] || fail "not open to every user: $unreadable"
# Nothing names where the game was built from: the program is stripped of
# its debug information, the files are copies, not links into the tree.
named=$(grep -rlaF -e "$src" -e "$build" "$root")
[ -z "$named" ] || fail "these name the source or build folder: $named"
links=$(find "$root" -type l)
[ -z "$links" ] || fail "links in the installed tree: $links"

# The manifest lists every file installed, and nothing else: removing its
# files leaves only (empty) folders.
manifest=$build/install_manifest.txt
sed "s|^|$root|" "$manifest" | sort > "$work/listed"
find "$root" ! -type d | sort > "$work/found"
if ! diff "$work/listed" "$work/found" > "$work/manifest.diff"; then
  fail "install_manifest.txt and the installed files differ:"
  cat "$work/manifest.diff" >&2
fi
cp -a "$root" "$work/removed"
while IFS= read -r file || [ -n "$file" ]; do
  rm -f "$work/removed$file"
done < "$manifest"
left=$(find "$work/removed" ! -type d)
[ -z "$left" ] || fail "left after removing the manifest's files: $left"
rm -rf "$work/removed"

# --- the validators ------------------------------------------------------------

out=$(desktop-file-validate "$usr/share/applications/$id.desktop" 2>&1) ||
  fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate says: $out"
out=$(appstreamcli validate --no-net --no-color "$usr/share/metainfo/$id.metainfo.xml" 2>&1) ||
  fail "appstreamcli validate: $out"
# What man's formatter warns of goes to its standard error.
out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$usr/share/man/man6/zor.6.gz" 2>&1 > "$work/zor.6.txt") ||
  fail "man -l failed: $out"
[ -z "$out" ] || fail "man --warnings: $out"

# --- the program, from another folder, with a home of its own -----------------

home=$work/home
mkdir -p "$home" "$work/elsewhere" "$work/links"
ln -s "$usr/bin/zor" "$work/links/zor"
player_env=(env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u CI "HOME=$home"
  "XDG_DATA_DIRS=$work/first:$work/second" DAX_MSGBOX=stderr)
cd "$work/elsewhere" || exit 1

version=$("${player_env[@]}" "$work/links/zor" --version 2>&1)
[[ "$version" =~ ^zor\ [0-9]+(\.[0-9]+)+\ \" ]] || fail "zor --version through a link printed: $version"

# The manual names the options --help names, and no other.
help_options=$("${player_env[@]}" "$usr/bin/zor" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
man_options=$(sed -n '/^OPTIONS/,/^[A-Z]/p' "$work/zor.6.txt" | sed 's/‐/-/g' | grep -o -- '--[a-z][a-z-]*' | sort -u)
[ -n "$help_options" ] && [ "$help_options" = "$man_options" ] ||
  fail "the manual's options ($(echo $man_options)) are not those of zor --help ($(echo $help_options))"

# The installed world, alone.
if ! "${player_env[@]}" "$work/links/zor" --check-world "$usr/share/zor/data" --days 1 \
  > "$work/check.out" 2> "$work/check.err"; then
  fail "zor --check-world on the installed world failed:"
  cat "$work/check.out" "$work/check.err" >&2
fi
grep -q "^0 errors, 0 warnings$" "$work/check.out" || fail "the installed world is not clean: $(cat "$work/check.out")"

# The folders the game plays: the user's, each shared one in order (a map
# in the first and the second: the first's is taken; a map only in the
# second), then the installed world.
for folder in first second; do
  mkdir -p "$work/$folder/Zor/data/maps"
  cp "$src/data/maps/green_valley.lua" "$work/$folder/Zor/data/maps/shared.lua"
done
cp "$src/data/maps/green_valley.lua" "$work/second/Zor/data/maps/second_only.lua"
if ! "${player_env[@]}" "$usr/bin/zor" --check-world --days 1 > "$work/check.out" 2> "$work/check.err"; then
  fail "zor --check-world on the game's data folders failed:"
  cat "$work/check.out" "$work/check.err" >&2
fi
user=$home/.local/share/Zor
folders="$user/devd/, $user/data/, $work/first/Zor/data/, $work/second/Zor/data/ or $usr/share/zor/data/"
grep -qxF "checking the world in $folders" "$work/check.out" ||
  fail "the data folders are not searched in order ($folders): $(head -1 "$work/check.out")"
for map in "shared ($work/first/Zor/data/maps/shared.lua)" "second_only ($work/second/Zor/data/maps/second_only.lua)" \
  "green_valley ($usr/share/zor/data/maps/green_valley.lua)"; do
  grep -qF "  map $map:" "$work/check.out" || fail "map $map not checked: $(cat "$work/check.out")"
done
grep -q "^0 errors, " "$work/check.out" || fail "the game's data folders are not clean: $(cat "$work/check.out")"
rm -rf "$home" && mkdir "$home"

# --- the menu entry starts the game ---------------------------------------------

# The Exec line without its field codes; an absolute program lies in the
# temporary root.
exec_line=$(sed -n 's/^Exec=//p' "$usr/share/applications/$id.desktop" | sed 's/ *%[fFuUick]//g')
read -r -a command <<< "$exec_line"
if [ "${#command[@]}" -eq 0 ]; then
  fail "the menu entry has no Exec line"
else
  [ "${command[0]#/}" != "${command[0]}" ] && command[0]=$root${command[0]}
  # The log tells when the main menu has run its data.
  mkdir -p "$user"
  printf '[daxk_debug]\ndebug_enable=1\ndebug_level=2\n' > "$user/user.ini"
  PATH=$usr/bin:$PATH "${player_env[@]}" "${command[@]}" > "$work/game.out" 2>&1 &
  pid=$!
  # Waits for the main menu, or for the game's end (a start that failed).
  until grep -q "^zor loading initial data: initial_load.lua" "$user/zor.log" 2> /dev/null; do
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2> /dev/null; then
    # The icon reaches the X server with the game's next request that
    # waits for an answer, at the latest its first frame: waited for
    # without a limit (a game that never shows it keeps this waiting until
    # CTest stops it, after this line).
    echo "installed_game: waiting for the game's window to show its icon"
    icon=
    while kill -0 "$pid" 2> /dev/null && [[ "$icon" != "_NET_WM_ICON(CARDINAL) = 128, 128, "* ]]; do
      window=$(xdotool search --name '^Zor ' 2> /dev/null | head -1)
      [ -n "$window" ] && icon=$(xprop -id "$window" -f _NET_WM_ICON 32c _NET_WM_ICON 2>&1 | cut -c1-40)
      [[ "$icon" == "_NET_WM_ICON(CARDINAL) = 128, 128, "* ]] || sleep 0.1
    done
    [[ "$icon" == "_NET_WM_ICON(CARDINAL) = 128, 128, "* ]] || fail "the window has no 128-pixel icon: $icon"
    # Q in the main menu ends the program; pressed again until it does, in
    # case the window was not yet under the pointer.
    while kill -0 "$pid" 2> /dev/null; do
      xdotool mousemove 200 200 key q 2> /dev/null
      sleep 0.5
    done
  fi
  wait "$pid"
  status=$?
  pid=
  [ "$status" -eq 0 ] || fail "the game started by the menu entry ($exec_line) ended with status $status: $(cat "$work/game.out")"
  grep -q "^zor menu change state 1$" "$user/zor.log" 2> /dev/null ||
    fail "the game did not reach its main menu: $(cat "$work/game.out" "$user/zor.log" 2> /dev/null)"
fi

[ "$failed" -eq 0 ] && echo "installed_game: the installed game is complete and plays"
exit "$failed"
