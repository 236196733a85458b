#!/usr/bin/env bash
# docs/worlds.md names every function the program registers for a world's
# scripts and every table field those functions read, each as `name` or
# `name(...)` (a field of the trigger's tables as `game.name`): a function
# or field added to the code without its line in the reference fails here.
#
#   worlds_doc_names.sh <source folder>
set -u

src=${1:?usage: worlds_doc_names.sh <source folder>}
doc=$src/docs/worlds.md
[ -f "$doc" ] || { echo "FAIL: $doc is missing" >&2; exit 1; }

# The files that hold the functions scripts call.
script_sources=(
  "$src/dax2/dax_lua.cpp"
  "$src/dax2/dax_lua_bitmap.cpp"
  "$src/src/rn_lua_loader.cpp"
  "$src/src/rn_lua_types.cpp"
  "$src/src/rn_lua_maploader.cpp"
  "$src/src/rn_trigger.cpp"
)

names() {
  # Registered functions.
  grep -ohE 'registerLoggedFunction\("[A-Za-z0-9_]+"' "$src"/dax2/*.cpp "$src"/src/*.cpp |
    sed -E 's/.*\("//; s/"$//'
  # The data model's content functions, registered from their table.
  grep -ohE '^ *\{"[a-z0-9_]+", rnLua[A-Za-z]+\}' "$src/src/rn_lua_loader.cpp" | sed -E 's/^ *\{"//; s/".*//'
  # Fields read by name.
  grep -ohE '(daxLuaGetField[A-Za-z]*|daxLuaPushField|pushField|setNumberField)\(L, [^,]+, "[a-z0-9_]+"' \
    "${script_sources[@]}" | sed -E 's/.*"([a-z0-9_]+)"$/\1/'
  grep -ohE 'readWalkerCount\(L, "[a-z0-9_]+"' "${script_sources[@]}" | sed -E 's/.*"([a-z0-9_]+)"$/\1/'
  # Numbered fields: the first of each list ("output1", "g0").
  grep -ohE 'readLists\(L, "[a-z_]+"' "${script_sources[@]}" | sed -E 's/.*"([a-z_]+)"$/\11/'
  grep -ohE 'snprintf\(key, sizeof\(key\), "[a-z]+%d"' "${script_sources[@]}" | sed -E 's/.*"([a-z]+)%d"$/\10/'
  # The walkers' direction images.
  grep -hE 'kDirs\[4\] = ' "${script_sources[@]}" | grep -oE '"[a-z]+"' | tr -d '"'
}

mapfile -t all < <(names | sort -u)

# The extraction itself must work: a few names it cannot miss.
for known in create_production_type post_msg load_map open_file out_capa material1 g0 ro population; do
  printf '%s\n' "${all[@]}" | grep -qx "$known" || {
    echo "FAIL: the names of the code were not found (no $known): this test's patterns need mending" >&2
    exit 1
  }
done

# The names the document gives in backquotes.
declare -A named
while IFS= read -r token; do
  named[$token]=1
done < <(grep -oE '`([a-z_]+\.)?[A-Za-z0-9_]+[`(]' "$doc" | sed -E 's/^`([a-z_]+\.)?//; s/.$//')

missing=0
for name in "${all[@]}"; do
  if [ -z "${named[$name]:-}" ]; then
    echo "FAIL: docs/worlds.md does not name \`$name\`" >&2
    missing=$((missing + 1))
  fi
done
[ "$missing" -eq 0 ] || exit 1
echo "docs/worlds.md names all ${#all[@]} functions and fields of the code"
