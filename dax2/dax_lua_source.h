// Loading of Lua code for world scripts: only Lua source, from the data
// folders or a script's own text, never native code or precompiled chunks,
// since a world passed between players must not run anything else on their
// machine.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct lua_State;
struct DaxWorldFile;

// The most bytes of source lua_load is handed at once. Lua's parser runs
// no instruction, so the limits of the run (DaxLuaBudget) are checked
// between pieces; its time grows with the square of some constructs (a
// chain of 'or's takes a whole list of jumps through for each one), so a
// piece must stay small enough to cost little even deep into such a
// chain: a piece took 11 ms 8 seconds into one (measured), so less than
// 20 ms where a chain meets a limit of 20 seconds. Checking between pieces
// adds about 1% to loading an ordinary script.
constexpr size_t kDaxLuaSourcePiece = 256;

// Loads the Lua source file a world names (daxOpenWorldFile: inside the data
// folders, a regular file, never waiting) as a chunk named "@<name>", the
// name as given, and pushes it, as luaL_loadfile does (a first line
// beginning with '#' is skipped): Lua's positions then name the file as
// the script did ("lib/x.lua:3:"), never by the data folder's path. A
// precompiled chunk is refused: its first byte (after such a line) is ESC.
// Returns 0, or a Lua status with the message pushed instead: for a file
// found nowhere, refused or unreadable LUA_ERRFILE, for a precompiled chunk
// LUA_ERRSYNTAX. The memory limit of the state is enforced while it parses,
// and the time limit of the open run (a parse past it fails with the file
// and the line it reached, LUA_ERRRUN).
int daxLuaLoadSourceFile(lua_State* L, const char* name);
// The same for a file daxOpenWorldFile opened, its chunk named "@<name>";
// closes it (file.fd becomes -1) before anything that may raise a Lua
// error. The open runner lists it among its loaded files
// (daxLuaNoteLoadedFile) and gets the text Lua read, when it asks for it.
int daxLuaLoadOpenedSource(lua_State* L, DaxWorldFile& file, const char* name);

// The name the chunk of a file daxOpenWorldFile found at path goes by when
// the program, not a script, names it (a script the program runs, a
// module found through package.path): its name in its data folder, where
// that name finds it again from the start of the search path; else path,
// since a folder before it holds a file of that name (one the map list
// passed over as unreadable, or one a script's package.path looks at
// later). Allocates nothing; the result points into path.
const char* daxLuaFileChunkName(const char* path) noexcept;

// Sees the path of each Lua source file a state loads
// (daxLuaLoadOpenedSource: the scripts the program runs, dofile, loadfile,
// require), before it is parsed, so that a program that checks a world
// knows which files the world runs. Called on the thread that loads. One
// hook at a time; returns the one before, null for none.
using DaxLuaSourceHook = void (*)(const char* path);
DaxLuaSourceHook daxSetLuaSourceHook(DaxLuaSourceHook hook);

// loadstring, load and loadfile as world scripts get them
// (daxLuaInstallLibrary installs them): they refuse precompiled chunks,
// charge the text they parse, and loadfile reads only a file a world may
// name and needs a file name (without one Lua would read standard input
// and hold the program). A parse that goes past the run's limits stops
// the script that called them (at its line for a text, at the file's line
// for loadfile), as require does.
int daxLuaLoadString(lua_State* L);
int daxLuaLoad(lua_State* L);
int daxLuaLoadFile(lua_State* L);

// Limits the opened package library to Lua source: package.loadlib goes,
// package.cpath is empty and package.loaders keeps the preload loader and a
// loader of Lua files only, so require finds Lua files through
// package.path, which names the data folders (folder/?.lua for each of
// dirs, in order); its places are files a world names, and the look-up of
// each is charged to the run's instructions. A module's chunk goes by its
// file's name in its data folder ("lib/util.lua").
void daxLuaRestrictLoading(lua_State* L, const std::vector<std::string>& dirs);

// The package.path of dirs: "dir/?.lua" for each, joined by ';'. Folders
// whose names hold ';' or '?' cannot be written there and are left out.
std::string daxLuaPackagePath(const std::vector<std::string>& dirs);
