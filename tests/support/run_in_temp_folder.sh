#!/usr/bin/env bash
# Runs a test, the command given, with a temporary folder of its own: a new
# folder run-XXXXXX in TMPDIR (the tests' shared temporary folder), which
# the test gets as its TMPDIR. The test must leave it empty: when it ends,
# what it left there fails it, named here, and stays for a look until the
# next run; an empty folder is removed.
#
# Its folder t/ is the root of the test programs' TempDir folders
# (ZOR_TEST_TEMP_ROOT, tests/support/temp_dir.cpp), removed here with all
# in it as a test program removes a root of its own: a death test's child
# ends without its fixture's clean-up and leaves its folders there. It
# keeps their paths as short as a program's own root would (Lua shortens
# file names in its messages, and tests read those).
#
# A test that CTest stops at its timeout is killed with everything it
# started, this script included, and leaves its folder as it was: the check
# after the tests (cmake/ZorTestTemp.cmake) knows the folders of this script
# by their name and does not fail for them, so that a stopped test fails
# alone, not the check with it.
#
#   TMPDIR=<the tests' folder> run_in_temp_folder.sh <command> [<argument>...]
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/run-XXXXXX") || exit 1
mkdir "$dir/t" || exit 1
rc=0
TMPDIR=$dir ZOR_TEST_TEMP_ROOT=$dir/t "$@" || rc=$?
rm -rf "$dir/t"
shopt -s nullglob dotglob
left=("$dir"/*)
if ((${#left[@]} > 0)); then
  echo "the test left ${#left[@]} entries in its temporary folder $dir:" >&2
  printf '  %s\n' "${left[@]##*/}" >&2
  ((rc != 0)) || rc=1
else
  rmdir "$dir"
fi
exit "$rc"
