#!/usr/bin/env bash
# The example world of docs/worlds.md is what the document shows, and it is
# a world the game plays: each file of docs/example-world/ appears in the
# document, byte for byte, in the code block after its marker line
# "<!-- example-world: <file> -->", and the world checker finds the bundled
# world with those files in the user folder clean, without a warning.
#
#   example_world.sh <zor program> <source folder>
#
# The checker runs with a home folder of its own (no XDG_DATA_HOME, no
# shared data folder), so that nothing of the user's reaches it.
set -u

zor=${1:?usage: example_world.sh <zor program> <source folder>}
src=${2:?usage: example_world.sh <zor program> <source folder>}
doc=$src/docs/worlds.md
example=$src/docs/example-world

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/example_world.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# --- the document shows the files ------------------------------------------

# Writes the block after each marker to $work/shown/<file>; a marker without
# a block after it, or a file shown twice, is an error.
mkdir -p "$work/shown"
awk -v out="$work/shown" '
  function fail(text) { print "FAIL: " FILENAME ":" FNR ": " text > "/dev/stderr"; bad = 1 }
  /^<!-- example-world: .* -->$/ {
    if (name != "") fail("marker inside the block of " name)
    name = $0
    sub(/^<!-- example-world: /, "", name)
    sub(/ -->$/, "", name)
    if (name in seen) fail(name " is shown twice")
    seen[name] = 1
    state = "marker"
    next
  }
  state == "marker" {
    if ($0 !~ /^```/) { fail("no code block right after the marker of " name); state = ""; name = ""; next }
    enc = name
    gsub(/\//, "%", enc)
    file = out "/" enc
    printf "" > file
    state = "block"
    next
  }
  state == "block" {
    if ($0 ~ /^```$/) { close(file); state = ""; name = ""; next }
    print > file
  }
  END {
    if (state == "block") fail("the block of " name " does not end")
    exit bad
  }
' "$doc" || fail "docs/worlds.md: the example world's blocks cannot be read"

shown=0
while IFS= read -r -d '' path; do
  name=${path#"$example"/}
  block="$work/shown/${name//\//%}"
  if [ ! -f "$block" ]; then
    fail "docs/example-world/$name is not shown in docs/worlds.md (a line <!-- example-world: $name --> before its block)"
  elif ! cmp -s "$path" "$block"; then
    fail "docs/worlds.md shows docs/example-world/$name otherwise than the file holds it:"
    diff -u "$path" "$block" >&2
  fi
  shown=$((shown + 1))
done < <(find "$example" -type f -print0)
[ "$shown" -gt 0 ] || fail "docs/example-world/ holds no file"
for block in "$work"/shown/*; do
  [ -e "$block" ] || continue
  name=$(basename "$block")
  name=${name//%//}
  [ -f "$example/$name" ] || fail "docs/worlds.md shows $name, which docs/example-world/ does not hold"
done

# --- the world checker finds it clean ---------------------------------------

home=$work/home
mkdir -p "$home/.local/share/Zor"
cp -R "$example/." "$home/.local/share/Zor/"
env -u DISPLAY -u XDG_DATA_HOME HOME="$home" XDG_DATA_DIRS="$work/no-shared-data" \
  "$zor" --check-world --days 10 >"$work/out" 2>&1
status=$?
cat "$work/out"

[ "$status" -eq 0 ] || fail "zor --check-world exited with $status"
grep -qx '0 errors, 0 warnings' "$work/out" || fail "the check did not end with \"0 errors, 0 warnings\""
if grep -E '(^|: )(error|warning): ' "$work/out" >/dev/null; then
  fail "the check reported a problem"
fi
# The check must have run the example's data model, not the bundled one.
grep -Eq '^  data model +.*/\.local/share/Zor/data/bakery\.lua +ok,' "$work/out" ||
  fail "the data model checked is not the example's bakery.lua"
grep -Eq '^    model check +.*/bakery\.lua +ok$' "$work/out" || fail "the model check of bakery.lua did not pass"

[ "$failed" -eq 0 ] || exit 1
echo "example world: the document shows $shown files, and the check finds them clean"
