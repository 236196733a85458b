#include "dax2/dax_lua_source.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "dax2/dax_file.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_lua.h"
#include "dax2/dax_lua_budget.h"
#include "dax2/dax_lua_where.h"

// The functions below are called by Lua and raise Lua errors (longjmp):
// their frames hold only plain values, and a file is never open across a
// call that may raise.

namespace {

const char* const kRefused = "precompiled chunk refused, only Lua source is loaded";

// The first byte of a precompiled chunk.
constexpr char kBinaryMark = LUA_SIGNATURE[0];

// lua_load of a world's source, marked as parsing for the budget
// (DaxLuaBudget::setParsing) while it works. lua_load is a protected call:
// no error jumps over the mark's end.
int parse(lua_State* L, lua_Reader reader, void* data, const char* chunk_name) {
    const bool outer = DaxLuaBudget::setParsing(L, true);
    const int status = lua_load(L, reader, data, chunk_name);
    DaxLuaBudget::setParsing(L, outer);
    return status;
}

// Hands lua_load a source in pieces of at most kDaxLuaSourcePiece bytes and
// checks the run's limits before each one (DaxLuaBudget::parsingPastLimit).
// It counts the line breaks handed out as Lua's lexer does ("\r\n" and
// "\n\r" are one), so that a stop names the line the parser reached.
struct SourceFeed {
    const char* chunk;  // "@<path>" of a file; null for a script's text, whose caller a stop names
    bool charge;        // each byte is charged as a step (a text a script gave)
    int line;           // the line the parser has reached
    char open_break;    // the line break just handed out, which the other kind completes
    const char* text;   // the text at hand, not handed out yet
    size_t left;
};

SourceFeed sourceFeed(const char* chunk, bool charge) { return SourceFeed{chunk, charge, 1, '\0', nullptr, 0}; }

void countLines(SourceFeed& f, const char* text, size_t n) {
    if (n == 0) {
        return;
    }
    if (f.open_break != '\r' && std::memchr(text, '\r', n) == nullptr) {
        // Only '\n' breaks, none of them paired: found at memory speed.
        const char* const end = text + n;
        for (const char* p = text; (p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr; ++p) {
            ++f.line;
        }
        f.open_break = end[-1] == '\n' ? '\n' : '\0';
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c != '\n' && c != '\r') {
            f.open_break = '\0';
        } else if (f.open_break != '\0' && c != f.open_break) {
            f.open_break = '\0';
        } else {
            ++f.line;
            f.open_break = c;
        }
    }
}

// "script:line:" of a stop while parsing f: the file as Lua names it in its
// messages (a long path by its last characters after "..."), or the
// position of the script that gave the text.
void parsingPosition(lua_State* L, const SourceFeed& f, char* out, size_t size) {
    if (f.chunk == nullptr) {
        if (!daxLuaScriptPosition(L, out, size)) {
            out[0] = '\0';
        }
        return;
    }
    const char* path = f.chunk + 1;
    const size_t keep = LUA_IDSIZE - sizeof(" '...' ");
    const size_t len = std::strlen(path);
    const char* dots = len > keep ? "..." : "";
    std::snprintf(out, size, "%s%s:%d:", dots, len > keep ? path + (len - keep) : path, f.line);
}

// The next piece of the text at hand (which must not be used up), once
// the run's limits are checked.
const char* nextPiece(lua_State* L, SourceFeed& f, size_t* size) {
    const size_t n = f.left < kDaxLuaSourcePiece ? f.left : kDaxLuaSourcePiece;
    if (DaxLuaBudget::parsingPastLimit(L, f.charge ? static_cast<unsigned long>(n) : 0)) {
        // Only plain buffers live in this frame: the error jumps out of it.
        char where[LUA_IDSIZE + 32];
        parsingPosition(L, f, where, sizeof(where));
        DaxLuaBudget::raiseParsingStop(L, where);
    }
    const char* piece = f.text;
    countLines(f, piece, n);
    f.text += n;
    f.left -= n;
    *size = n;
    return piece;
}

// Reads an open file for lua_load through its buffer.
struct FileReader {
    int fd;
    const char* path;
    int err;             // the system's error number of a failed read, or 0
    bool stopped;        // the run went past its limits: nothing more is read
    bool newline_first;  // a skipped '#' line still counts as a line
    size_t next;         // the unread bytes are buf[next, end)
    size_t end;
    SourceFeed feed;
    std::string* text;   // where the text handed out is kept (the runner's), or null
    bool whole;          // text holds all of it so far
    char buf[BUFSIZ];
};

// Keeps a piece handed to lua_load as the text the runner reads for its
// globals' assignments, up to kDaxLuaWhereMaxBytes.
void keepPiece(FileReader& r, const char* piece, size_t n) {
    if (r.text == nullptr || !r.whole) {
        return;
    }
    if (r.text->size() + n > kDaxLuaWhereMaxBytes) {
        r.whole = false;
        return;
    }
    try {
        r.text->append(piece, n);
    } catch (...) {
        r.whole = false;
    }
}

// Reads the next piece into the buffer when it is used up; false at the end
// of the file, after a failed read, and once the run is past its limits (a
// read may wait long, and the time is the run's).
bool fill(FileReader& r) {
    if (r.next < r.end) {
        return true;
    }
    if (r.err != 0 || r.stopped) {
        return false;
    }
    r.next = 0;
    r.end = 0;
    for (;;) {
        const ssize_t got = ::read(r.fd, r.buf, sizeof(r.buf));
        if (got >= 0) {
            r.end = static_cast<size_t>(got);
            r.stopped = DaxLuaBudget::fileStepPastLimit("reading file", r.path);
            return got > 0;
        }
        if (errno != EINTR) {
            r.err = errno;
            return false;
        }
    }
}

// The next byte, or EOF.
int nextByte(FileReader& r) { return fill(r) ? static_cast<unsigned char>(r.buf[r.next++]) : EOF; }

const char* readFile(lua_State* L, void* ud, size_t* size) {
    FileReader* r = static_cast<FileReader*>(ud);
    SourceFeed& f = r->feed;
    if (f.left == 0) {
        if (r->newline_first) {
            r->newline_first = false;
            f.text = "\n";
            f.left = 1;
            keepPiece(*r, f.text, f.left);
        } else if (fill(*r)) {
            f.text = r->buf + r->next;
            f.left = r->end - r->next;
            r->next = r->end;
            keepPiece(*r, f.text, f.left);
        } else if (r->stopped) {
            return nextPiece(L, f, size);  // raises the run's stop
        } else {
            *size = 0;
            return nullptr;
        }
    }
    return nextPiece(L, f, size);
}

// Pushes the error text of a file that cannot be read.
int failFile(lua_State* L, const char* what, const char* path, int err) {
    lua_pushfstring(L, "cannot %s %s: %s", what, path, std::strerror(err));
    return LUA_ERRFILE;
}

// The results of a load function: the chunk, or nil and the message. A
// load stopped at the run's limits stops the script that called it; one
// that failed for a refused allocation leaves no garbage to the script.
int loadResult(lua_State* L, int status) {
    DaxLuaBudget::stopPastLimit(L, status);
    DaxLuaBudget::collectCaughtRefusal(L);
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

const char* readText(lua_State* L, void* ud, size_t* size) {
    SourceFeed* f = static_cast<SourceFeed*>(ud);
    if (f->left == 0) {
        *size = 0;
        return nullptr;
    }
    return nextPiece(L, *f, size);
}

}  // namespace

int daxLuaLoadString(lua_State* L) {
    size_t len = 0;
    const char* text = luaL_checklstring(L, 1, &len);
    const char* name = luaL_optstring(L, 2, text);
    if (len > 0 && text[0] == kBinaryMark) {
        return refuse(L);
    }
    // Parsing works on each character of the text, which need not
    // allocate much: each piece is charged its bytes, the call one step.
    DaxLuaBudget::chargeWork(L, 1);
    SourceFeed feed = sourceFeed(nullptr, true);
    feed.text = text;
    feed.left = len;
    return loadResult(L, parse(L, readText, &feed, name));
}

namespace {

struct PieceReader {
    bool first;
    bool binary;
    SourceFeed feed;
};

// Takes the pieces of load's reader function (argument 1), keeping the
// last one alive in stack slot 3, and hands them on in small pieces. A
// first piece of a precompiled chunk ends the input, and load refuses the
// chunk; an empty piece ends it too, as in Lua's own load.
const char* readPiece(lua_State* L, void* ud, size_t* size) {
    PieceReader* r = static_cast<PieceReader*>(ud);
    if (r->feed.left == 0) {
        luaL_checkstack(L, 2, "too many nested functions");
        lua_pushvalue(L, 1);
        // The reader function's work is a script's, not the parser's.
        // Should it raise, parse() puts the mark back.
        DaxLuaBudget::setParsing(L, false);
        lua_call(L, 0, 1);
        DaxLuaBudget::setParsing(L, true);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            *size = 0;
            return nullptr;
        }
        if (!lua_isstring(L, -1)) {
            luaL_error(L, "reader function must return a string");
        }
        lua_replace(L, 3);
        size_t len = 0;
        const char* piece = lua_tolstring(L, 3, &len);
        DaxLuaBudget::chargeWork(L, 1);
        if (len == 0 || (r->first && piece[0] == kBinaryMark)) {
            r->binary = len != 0;
            *size = 0;
            return nullptr;
        }
        r->first = false;
        r->feed.text = piece;
        r->feed.left = len;
    }
    return nextPiece(L, r->feed, size);
}

}  // namespace

int daxLuaLoad(lua_State* L) {
    // The arguments are checked in Lua's order: the name first.
    const char* name = luaL_optstring(L, 2, "=(load)");
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 3);
    PieceReader r = {true, false, sourceFeed(nullptr, true)};
    const int status = parse(L, readPiece, &r, name);
    if (r.binary) {
        lua_pop(L, 1);
        return refuse(L);
    }
    return loadResult(L, status);
}

int daxLuaLoadFile(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    const int status = daxLuaLoadSourceFile(L, path);
    if (status == LUA_ERRFILE) {
        DaxLuaBudget::chargeWork(L, 0);  // a file not opened for the run's limits stops it there
    }
    return loadResult(L, status);
}

namespace {

// What require's look-up of one place in package.path is charged, besides
// a step for each byte of the place: about the time a look-up in a data
// folder takes (some microseconds), counted in simple Lua instructions. A
// package.path of a million places then stops at the instruction limit
// instead of holding the game.
constexpr unsigned long kLookUpSteps = 1000;

// Pushes require's list of the places it looked at: "\n\tno file '<file>'"
// for each place of path, with '?' replaced by file_part. Built in one
// buffer, so its cost grows with its length.
void pushPlacesLookedAt(lua_State* L, const char* path, const char* file_part) {
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (const char* p = path; *p != '\0';) {
        if (*p == ';') {
            ++p;
            continue;
        }
        luaL_addstring(&b, "\n\tno file '");
        for (; *p != '\0' && *p != ';'; ++p) {
            if (*p == '?') {
                luaL_addstring(&b, file_part);
            } else {
                luaL_addchar(&b, *p);
            }
        }
        luaL_addchar(&b, '\'');
    }
    luaL_pushresult(&b);
}

// The loader of Lua modules in package.loaders (upvalue 1: the package
// table): looks the module up through package.path, whose places are files
// a world names (daxOpenWorldFile), and loads it as Lua source. A module
// found nowhere gives require the places looked at; a place that is refused
// (outside the data folders, no regular file) fails require at once.
int luaLoadModule(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_getfield(L, lua_upvalueindex(1), "path");
    const char* path = lua_tostring(L, -1);
    if (path == nullptr) {
        luaL_error(L, "'package.path' must be a string");
    }
    const char* file_part = luaL_gsub(L, name, ".", "/");
    DaxWorldFile file;
    for (const char* p = path; *p != '\0';) {
        if (*p == ';') {
            ++p;
            continue;
        }
        const char* end = std::strchr(p, ';');
        if (end == nullptr) {
            end = p + std::strlen(p);
        }
        DaxLuaBudget::chargeWork(L, kLookUpSteps + static_cast<unsigned long>(end - p));
        lua_pushlstring(L, p, static_cast<size_t>(end - p));
        const char* candidate = luaL_gsub(L, lua_tostring(L, -1), "?", file_part);
        lua_remove(L, -2);
        // No Lua error may come while the file is open: loading closes it.
        const DaxWorldFileResult found = daxOpenWorldFile(candidate, file);
        if (found == DaxWorldFileResult::kRefused) {
            DaxLuaBudget::chargeWork(L, 0);  // a look-up stopped at the run's limits
            luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, candidate, file.error);
        }
        if (found == DaxWorldFileResult::kOpened) {
            // package.path names the data folders: a module goes by its
            // name in its folder, as a script names a file.
            const int status = daxLuaLoadOpenedSource(L, file, daxLuaFileChunkName(file.path));
            DaxLuaBudget::stopPastLimit(L, status);
            if (status != 0) {
                luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, candidate,
                           lua_tostring(L, -1));
            }
            return 1;
        }
        lua_pop(L, 1);
        p = end;
    }
    pushPlacesLookedAt(L, path, file_part);
    return 1;
}

}  // namespace

int daxLuaLoadSourceFile(lua_State* L, const char* name) {
    DaxWorldFile file;
    if (daxOpenWorldFile(name, file) != DaxWorldFileResult::kOpened) {
        lua_pushstring(L, file.error);
        return LUA_ERRFILE;
    }
    return daxLuaLoadOpenedSource(L, file, name);
}

const char* daxLuaFileChunkName(const char* path) noexcept {
    const char* const name = daxWorldFileNameIn(path);
    if (name == nullptr) {
        return path;
    }
    const size_t front = static_cast<size_t>(name - path);
    for (const std::string& folder : dax_config.search_path_) {
        if (folder.empty()) {
            continue;
        }
        const bool slash = folder.back() == '/';
        if (folder.size() + (slash ? 0 : 1) == front && std::strncmp(path, folder.c_str(), folder.size()) == 0) {
            return name;  // the folder that holds it, before any other of that name
        }
        char other[PATH_MAX];
        const int n = std::snprintf(other, sizeof(other), "%s%s%s", folder.c_str(), slash ? "" : "/", name);
        struct stat st;
        if (n < 0 || static_cast<size_t>(n) >= sizeof(other) || ::lstat(other, &st) == 0) {
            return path;
        }
    }
    return path;
}

namespace {

DaxLuaSourceHook g_source_hook = nullptr;

}  // namespace

DaxLuaSourceHook daxSetLuaSourceHook(DaxLuaSourceHook hook) { return std::exchange(g_source_hook, hook); }

int daxLuaLoadOpenedSource(lua_State* L, DaxWorldFile& file, const char* name) {
    if (g_source_hook != nullptr) g_source_hook(file.path);
    // The file is closed before anything that may raise a Lua error. A
    // name longer than a path (which daxOpenWorldFile refuses) is cut.
    char chunk_name[PATH_MAX + 2];
    std::snprintf(chunk_name, sizeof(chunk_name), "@%s", name);
    FileReader r;
    r.fd = file.fd;
    r.path = file.path;
    r.err = 0;
    r.stopped = false;
    r.newline_first = false;
    r.next = 0;
    r.end = 0;
    r.feed = sourceFeed(chunk_name, false);
    r.text = daxLuaNoteLoadedFile(L, chunk_name + 1, file.path, file.fd);
    r.whole = true;
    file.fd = -1;
    int c = nextByte(r);
    if (c == '#') {
        r.newline_first = true;
        while ((c = nextByte(r)) != EOF && c != '\n') {
        }
        if (c == '\n') {
            c = nextByte(r);
        }
    }
    if (c == static_cast<unsigned char>(kBinaryMark)) {
        ::close(r.fd);
        if (r.text != nullptr) {
            daxLuaLoadedFileEnds(L, false, false);
        }
        lua_pushfstring(L, "%s: %s", chunk_name + 1, kRefused);
        return LUA_ERRSYNTAX;
    }
    if (c != EOF) {
        --r.next;  // the byte is still in the buffer: lua_load reads it first
    }
    int status = 0;
    {
        // lua_load is a protected call: a refused allocation comes back as
        // its status.
        DaxLuaMemoryScope enforce(L, true);
        status = parse(L, readFile, &r, chunk_name);
    }
    ::close(r.fd);
    if (r.text != nullptr) {
        daxLuaLoadedFileEnds(L, status == 0 && r.err == 0, r.whole);
    }
    if (r.err != 0) {
        lua_pop(L, 1);
        return failFile(L, "read", chunk_name + 1, r.err);
    }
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
