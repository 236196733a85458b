// The files a world's Lua script names for the game to run: what the world
// checker counts as a file the world may run, besides those it saw run.
#pragma once

#include <string>
#include <vector>

// The files source names by a string literal given whole to a call that
// runs or loads a file: dofile, dofileopt, loadfile and set_trigger (its
// script) take a file's name as it stands; require a module's, read as
// require reads it ("lib.util" and "lib/util" both name "lib/util.lua").
// Comments, a literal joined to more ("lib/" .. name) and every other
// string name nothing. In the order written; repeats kept.
std::vector<std::string> rnLuaFilesNamed(const std::string& source);
