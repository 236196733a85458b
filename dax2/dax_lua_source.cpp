#include "dax2/dax_lua_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "dax2/dax_lua.h"

// The functions below are called by Lua and raise Lua errors (longjmp):
// their frames hold only plain values, and a FILE is never open across a
// call that may raise.

namespace {

const char* const kRefused = "precompiled chunk refused, only Lua source is loaded";

// The first byte of a precompiled chunk.
constexpr char kBinaryMark = LUA_SIGNATURE[0];

struct FileReader {
    std::FILE* f;
    bool newline_first;  // a skipped '#' line still counts as a line
    char buf[BUFSIZ];
};

const char* readFile(lua_State*, void* ud, size_t* size) {
    FileReader* r = static_cast<FileReader*>(ud);
    if (r->newline_first) {
        r->newline_first = false;
        *size = 1;
        return "\n";
    }
    if (std::feof(r->f)) {
        return nullptr;
    }
    *size = std::fread(r->buf, 1, sizeof(r->buf), r->f);
    return *size > 0 ? r->buf : nullptr;
}

// Replaces the chunk name at name_index by an error text.
int failFile(lua_State* L, int name_index, const char* what, const char* path, int err) {
    lua_settop(L, name_index);
    lua_pushfstring(L, "cannot %s %s: %s", what, path, std::strerror(err));
    lua_remove(L, name_index);
    return LUA_ERRFILE;
}

// The results of a load function: the chunk, or nil and the message.
int loadResult(lua_State* L, int status) {
    if (status == 0) {
        return 1;
    }
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int refuse(lua_State* L) {
    lua_pushnil(L);
    lua_pushstring(L, kRefused);
    return 2;
}

// loadstring (text [, chunk name]).
int luaLoadString(lua_State* L) {
    size_t len = 0;
    const char* text = luaL_checklstring(L, 1, &len);
    const char* name = luaL_optstring(L, 2, text);
    if (len > 0 && text[0] == kBinaryMark) {
        return refuse(L);
    }
    // Parsing works on each character of the text, which need not
    // allocate much.
    DaxLua::chargeWork(L, 1 + static_cast<unsigned long>(len));
    return loadResult(L, luaL_loadbuffer(L, text, len, name));
}

struct PieceReader {
    bool first;
    bool binary;
};

// Takes the pieces of load's reader function (argument 1), keeping the
// last one alive in stack slot 3. A first piece of a precompiled chunk
// ends the input, and load refuses the chunk.
const char* readPiece(lua_State* L, void* ud, size_t* size) {
    PieceReader* r = static_cast<PieceReader*>(ud);
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        *size = 0;
        return nullptr;
    }
    if (!lua_isstring(L, -1)) {
        luaL_error(L, "reader function must return a string");
    }
    lua_replace(L, 3);
    const char* piece = lua_tolstring(L, 3, size);
    DaxLua::chargeWork(L, 1 + static_cast<unsigned long>(*size));
    if (r->first && *size > 0) {
        r->first = false;
        if (piece[0] == kBinaryMark) {
            r->binary = true;
            *size = 0;
            return nullptr;
        }
    }
    return piece;
}

// load (reader function [, chunk name]).
int luaLoad(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    const char* name = luaL_optstring(L, 2, "=(load)");
    lua_settop(L, 3);
    PieceReader r = {true, false};
    const int status = lua_load(L, readPiece, &r, name);
    if (r.binary) {
        lua_pop(L, 1);
        return refuse(L);
    }
    return loadResult(L, status);
}

// loadfile (file name): a file name is needed, since without one Lua
// would read standard input and hold the program.
int luaLoadFile(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    return loadResult(L, daxLuaLoadSourceFile(L, path));
}

bool readable(const char* path) {
    std::FILE* f = std::fopen(path, "r");
    if (!f) {
        return false;
    }
    std::fclose(f);
    return true;
}

// The loader of Lua modules in package.loaders (upvalue 1: the package
// table): looks the module up through package.path and loads it as Lua
// source. A module found nowhere gives require the places looked at.
int luaLoadModule(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_getfield(L, lua_upvalueindex(1), "path");
    const char* path = lua_tostring(L, -1);
    if (path == nullptr) {
        luaL_error(L, "'package.path' must be a string");
    }
    const char* file_part = luaL_gsub(L, name, ".", "/");
    lua_pushliteral(L, "");
    const char* p = path;
    for (;;) {
        while (*p == ';') {
            ++p;
        }
        if (*p == '\0') {
            break;
        }
        const char* end = std::strchr(p, ';');
        if (end == nullptr) {
            end = p + std::strlen(p);
        }
        lua_pushlstring(L, p, static_cast<size_t>(end - p));
        const char* candidate = luaL_gsub(L, lua_tostring(L, -1), "?", file_part);
        lua_remove(L, -2);
        if (readable(candidate)) {
            if (daxLuaLoadSourceFile(L, candidate) != 0) {
                luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, candidate,
                           lua_tostring(L, -1));
            }
            return 1;
        }
        lua_pushfstring(L, "\n\tno file '%s'", candidate);
        lua_remove(L, -2);
        lua_concat(L, 2);
        p = end;
    }
    return 1;
}

void setGlobalFunction(lua_State* L, const char* name, lua_CFunction fn) {
    lua_pushcfunction(L, fn);
    lua_setfield(L, LUA_GLOBALSINDEX, name);
}

}  // namespace

int daxLuaLoadSourceFile(lua_State* L, const char* path) {
    lua_pushfstring(L, "@%s", path);
    const int name_index = lua_gettop(L);
    FileReader r;
    r.newline_first = false;
    r.f = std::fopen(path, "rb");
    if (r.f == nullptr) {
        return failFile(L, name_index, "open", path, errno);
    }
    int c = std::getc(r.f);
    if (c == '#') {
        r.newline_first = true;
        while ((c = std::getc(r.f)) != EOF && c != '\n') {
        }
        if (c == '\n') {
            c = std::getc(r.f);
        }
    }
    if (c == static_cast<unsigned char>(kBinaryMark)) {
        std::fclose(r.f);
        lua_settop(L, name_index);
        lua_pushfstring(L, "%s: %s", path, kRefused);
        lua_remove(L, name_index);
        return LUA_ERRSYNTAX;
    }
    if (c != EOF) {
        std::ungetc(c, r.f);
    }
    int status = 0;
    {
        // lua_load is a protected call: a refused allocation comes back as
        // its status.
        DaxLuaMemoryScope enforce(L, true);
        status = lua_load(L, readFile, &r, lua_tostring(L, name_index));
    }
    const bool read_error = std::ferror(r.f) != 0;
    const int err = errno;
    std::fclose(r.f);
    if (read_error) {
        return failFile(L, name_index, "read", path, err);
    }
    lua_remove(L, name_index);
    return status;
}

std::string daxLuaPackagePath(const std::vector<std::string>& dirs) {
    std::string path;
    for (const std::string& dir : dirs) {
        if (dir.find_first_of(";?") != std::string::npos) {
            continue;
        }
        if (!path.empty()) {
            path += ';';
        }
        path += dir;
        if (!dir.empty() && dir.back() != '/') {
            path += '/';
        }
        path += "?.lua";
    }
    return path;
}

void daxLuaRestrictLoading(lua_State* L, const std::vector<std::string>& dirs) {
    const int top = lua_gettop(L);
    setGlobalFunction(L, "loadstring", luaLoadString);
    setGlobalFunction(L, "load", luaLoad);
    setGlobalFunction(L, "loadfile", luaLoadFile);
    lua_pushnil(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "newproxy");

    lua_getfield(L, LUA_GLOBALSINDEX, LUA_LOADLIBNAME);
    if (lua_istable(L, -1)) {
        const int package = lua_gettop(L);
        lua_pushnil(L);
        lua_setfield(L, package, "loadlib");
        lua_pushliteral(L, "");
        lua_setfield(L, package, "cpath");
        const std::string path = daxLuaPackagePath(dirs);
        lua_pushlstring(L, path.data(), path.size());
        lua_setfield(L, package, "path");
        // The preload loader stays first; the Lua file loader replaces
        // Lua's own (which would take precompiled files), and the loaders
        // of C libraries go.
        lua_getfield(L, package, "loaders");
        if (lua_istable(L, -1)) {
            const int loaders = lua_gettop(L);
            lua_pushvalue(L, package);
            lua_pushcclosure(L, luaLoadModule, 1);
            lua_rawseti(L, loaders, 2);
            const int n = static_cast<int>(lua_objlen(L, loaders));
            for (int i = n; i > 2; --i) {
                lua_pushnil(L);
                lua_rawseti(L, loaders, i);
            }
        }
    }
    lua_settop(L, top);
}
