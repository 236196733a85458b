#!/usr/bin/env bash
# Tries the game's Debian package as a new player on a fresh Debian 12
# machine would, in a clean root made by debootstrap (the minimal system,
# so that the package must bring all it needs): installs the package with
# apt-get, starts `zor --version`, `zor --check-world` and the menu entry's
# Exec line to the main menu (under xvfb-run, ended with Q) as a user of
# its own from their home folder, then removes the package and lists what
# is left. Fails when a step fails, or when a file of the package is left.
# Run as root (chroot and mounts), after scripts/package.sh:
#
#   scripts/test-package.sh [package.deb]    (default: build-package/zor_*.deb)
#
# The minimal system is made once into build-package/bookworm-base/ (a few
# minutes: it is downloaded from the Debian archive apt uses); each run
# copies it into build-package/clean-root/, which it removes at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "test-package.sh: run as root (it makes a chroot and mounts /proc and /dev in it)" >&2
  exit 2
fi
deb=${1:-$(ls build-package/zor_*.deb 2> /dev/null | tail -1)}
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
  echo "test-package.sh: no package; build it with scripts/package.sh" >&2
  exit 2
fi
scripts/install-deps.sh --no-lua-source > /dev/null

start=$SECONDS
step() { echo "== $(date +%T) $*"; }
base=build-package/bookworm-base
root=build-package/clean-root

# The archive apt uses here: the first of debian.sources, else sources.list.
mirror=
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)
elif [ -f /etc/apt/sources.list ]; then
  mirror=$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list)
fi
mirror=${mirror:-http://deb.debian.org/debian}

if [ ! -f "$base/.complete" ]; then
  step "making a minimal Debian 12 system in $base from $mirror"
  rm -rf --one-file-system "$base"
  debootstrap --variant=minbase bookworm "$base" "$mirror" > build-package/debootstrap.log 2>&1 ||
    { tail -20 build-package/debootstrap.log >&2; exit 1; }
  touch "$base/.complete"
fi

# Nothing may stay mounted in the root, and a root with a mount in it is
# never removed.
unmount() {
  local m
  for m in dev proc; do
    if mountpoint -q "$root/$m"; then
      umount -R "$root/$m" || umount -lR "$root/$m"
    fi
  done
}
cleanup() {
  unmount
  if findmnt -rn -o TARGET | grep -qF "$(realpath -m "$root")/"; then
    echo "test-package.sh: something is still mounted in $root: left as it is" >&2
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT

step "a clean root in $root"
cleanup
cp -a "$base" "$root"
rm -f "$root/.complete"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"; }
as_player() { chroot "$root" su - player -c "$1"; }

step "the test's own tools (an X server and what finds its window), and a player"
in_root apt-get update -qq
in_root apt-get install -y -qq --no-install-recommends xvfb xauth xdotool x11-utils > /dev/null
in_root useradd -m -s /bin/bash player
# What the system holds before the game: its files and folders, apart from
# the state of apt and dpkg, logs and caches, and the player's home.
list_files() {
  in_root find / -xdev ! -path '/proc/*' ! -path '/dev/*' ! -path '/tmp/*' ! -path '/run/*' \
    ! -path '/var/lib/dpkg/*' ! -path '/var/lib/apt/*' ! -path '/var/cache/*' ! -path '/var/log/*' \
    ! -path '/home/player/*' ! -path '/root/*' | sort
}
list_files > build-package/files-before.txt

step "apt-get install ./$(basename "$deb")"
cp "$deb" "$root/tmp/"
in_root apt-get install -y --no-install-recommends "/tmp/$(basename "$deb")" > build-package/install.log 2>&1 ||
  { tail -30 build-package/install.log >&2; exit 1; }
sed -n '/^The following NEW packages will be installed:/,/ upgraded, /p' build-package/install.log
in_root dpkg -L zor | sort > build-package/package-files.txt

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

step "zor --version, from the player's home"
as_player 'cd ~ && zor --version' || fail "zor --version"
step "zor --check-world (the game's data folders, the bundled world among them)"
as_player 'cd ~ && zor --check-world --days 5' > build-package/check.out 2> build-package/check.err ||
  fail "zor --check-world: $(cat build-package/check.err)"
head -1 build-package/check.out
tail -1 build-package/check.out
grep -q "^0 errors, 0 warnings$" build-package/check.out || fail "the check found problems"

step "the menu entry's Exec line, to the main menu under xvfb-run, ended with Q"
exec_line=$(sed -n 's/^Exec=//p' "$root"/usr/share/applications/*.desktop | sed 's/ *%[fFuUick]//g')
echo "Exec=$exec_line"
cat > "$root/tmp/main-menu.sh" << EOF
#!/bin/bash
# Starts the game, waits for its main menu to run its data, finds its
# window and presses Q until the game ends; prints the game's status.
log=\$HOME/.local/share/Zor/zor.log
mkdir -p "\${log%/*}"
printf '[daxk_debug]\ndebug_enable=1\ndebug_level=2\n' > "\${log%/*}/user.ini"
DAX_MSGBOX=stderr $exec_line &
pid=\$!
until grep -q "^zor loading initial data" "\$log" 2> /dev/null; do
  kill -0 \$pid 2> /dev/null || break
  sleep 0.2
done
window=
while kill -0 \$pid 2> /dev/null && [ -z "\$window" ]; do
  window=\$(xdotool search --name '^Zor ' 2> /dev/null | head -1)
  sleep 0.2
done
[ -n "\$window" ] && xprop -id "\$window" WM_NAME WM_CLASS
while kill -0 \$pid 2> /dev/null; do
  xdotool mousemove 200 200 key q 2> /dev/null
  sleep 0.5
done
wait \$pid
status=\$?
grep -q "^zor menu change state 1\$" "\$log" && echo "the main menu was shown"
echo "the game ended with status \$status"
exit \$status
EOF
chmod 755 "$root/tmp/main-menu.sh"
as_player 'cd ~ && xvfb-run -a -s "-screen 0 1280x1024x24" /tmp/main-menu.sh' || fail "the game started by its menu entry"

step "apt-get remove zor, then purge it and the packages it brought"
in_root apt-get remove -y zor > build-package/remove.log 2>&1 || { tail -20 build-package/remove.log >&2; exit 1; }
left=()
while IFS= read -r file; do
  [ -e "$root$file" ] && [ ! -d "$root$file" ] && left+=("$file")
done < build-package/package-files.txt
if [ ${#left[@]} -ne 0 ]; then
  fail "apt-get remove left files of the package: ${left[*]}"
else
  echo "apt-get remove left none of the package's $(grep -c . build-package/package-files.txt) paths but its folders"
fi
in_root apt-get purge -y zor > /dev/null 2>&1 || true
in_root apt-get autoremove --purge -y > build-package/autoremove.log 2>&1 || true
list_files > build-package/files-after.txt
echo "files and folders not there before the install (the player's home left out):"
comm -13 build-package/files-before.txt build-package/files-after.txt | sed 's/^/  /'
echo "the player's files (their own, which no package removes):"
(cd "$root/home/player" && find . -type f | sed 's/^\.\//  ~\//')

step "done in $((SECONDS - start)) seconds"
[ "$failed" -eq 0 ] && echo "test-package.sh: the package installs, plays and goes again"
exit "$failed"
