#include "dax2/dax_lua.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "dax2/dax_bitmap.h"
#include "dax2/dax_error.h"
#include "dax2/dax_file.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_lua_args.h"
#include "dax2/dax_lua_bitmap.h"
#include "dax2/dax_lua_pattern.h"
#include "dax2/dax_lua_source.h"
#include "dax2/dax_msg.h"
#include "dax2/dax_platform.h"
#include "nex/texcept.h"

namespace {

DaxLua* g_current = nullptr;

// Nested tables deeper than this are not dumped (a table may contain
// itself).
constexpr int kMaxDumpDepth = 8;

// Copies text into a message buffer, cut to its size.
void copyText(char* dst, const char* text) {
    std::snprintf(dst, kDaxMsgBufSize, "%s", text ? text : "");
}

// The text of a C++ exception that is not a DaxException, decorated with
// the script position and function like a raised error (and logged).
void decorate(char* dst, const char* text) {
    try {
        daxRaiseError("%s", text);
    } catch (const DaxException& e) {
        copyText(dst, e.what());
    } catch (...) {
        copyText(dst, text);
    }
}

// The C closure behind every registered function: upvalue 1 is the Lua
// name, upvalue 2 a userdata holding the body.
int trampoline(lua_State* L) {
    const char* name = lua_tostring(L, lua_upvalueindex(1));
    DaxLuaFunction fn = nullptr;
    std::memcpy(&fn, lua_touserdata(L, lua_upvalueindex(2)), sizeof(fn));
    return daxLuaInvoke(L, name, fn);
}

// Instructions between two calls of the count hook while a limit is set:
// often enough to stop a loop soon after the limit, rarely enough to cost
// nothing measurable.
constexpr int kCountStep = 1000;

// Counts the runs under way on one runner; the outermost one starts the
// instruction count afresh.
class RunDepth {
public:
    RunDepth(int& depth, unsigned long& instructions) : depth_(depth) {
        if (depth_++ == 0) instructions = 0;
    }
    ~RunDepth() { --depth_; }
    RunDepth(const RunDepth&) = delete;
    RunDepth& operator=(const RunDepth&) = delete;

private:
    int& depth_;
};

// Joins the arguments behind prefix: strings and numbers as text, anything
// else as "?".
void joinArgs(lua_State* L, const char* prefix, char* buf) {
    size_t n = static_cast<size_t>(std::snprintf(buf, kDaxMsgBufSize, "%s", prefix));
    int top = lua_gettop(L);
    for (int i = 1; i <= top && n < kDaxMsgBufSize - 1; ++i) {
        // lua_tostring converts a number argument in place, which is fine
        // for a value on our own stack.
        const char* s = (lua_type(L, i) == LUA_TSTRING || lua_type(L, i) == LUA_TNUMBER)
                            ? lua_tostring(L, i)
                            : "?";
        int w = std::snprintf(buf + n, kDaxMsgBufSize - n, "%s", s);
        if (w < 0) {
            break;
        }
        n += static_cast<size_t>(w);
    }
}

// Logs the arguments behind prefix at level, within the state's budget of
// lines.
int logScriptLine(lua_State* L, int level, const char* prefix) {
    if (!dax_config.logEnabled(level, 1)) {
        return 0;
    }
    DaxLua* lua = DaxLua::current();
    if (lua && !lua->takeLogLine(L)) {
        return 0;
    }
    char buf[kDaxMsgBufSize];
    joinArgs(L, prefix, buf);
    daxLogMessage(level, 1, "%s", buf);
    return 0;
}

int luaLogmsg(lua_State* L) { return logScriptLine(L, 2, "LUA: "); }
int luaLogerr(lua_State* L) { return logScriptLine(L, 1, "ERR: "); }

int luaImportLanguageStrings(lua_State* L) {
    daxLuaCheckArgCount(L, lua_gettop(L), 1);
    std::string path = daxLuaGetString(L, 1);
    path += ".";
    path += dax_config.language_;
    path += ".txt";
    daxFindFile(path);
    dax_strings.loadFile(path.c_str(), true);
    return 0;
}

// What the program keeps for a text besides its characters: the node of
// the map that holds it.
constexpr size_t kKeptTextOverhead = 64;

int luaAddAuthor(lua_State* L) {
    daxLuaCheckArgCount(L, lua_gettop(L), 2);
    int number = daxLuaGetInt(L, 1, Tchk_gt0i());
    const char* text = daxLuaGetString(L, 2);
    // The texts stay for the whole program (a number is taken only once),
    // so they count against the state's memory.
    if (!dax_strings.hasString(number)) {
        DaxLua::keep(L, std::strlen(text) + kKeptTextOverhead);
    }
    dax_strings.addString(number, text, false);
    return 0;
}

int runFile(lua_State* L, bool optional) {
    daxLuaCheckArgCount(L, lua_gettop(L), 1);
    const char* name = daxLuaGetString(L, 1);
    DaxLua* lua = DaxLua::current();
    if (!lua || lua->state() != L) {
        daxRaiseError("no open Lua runner for this state");
    }
    return lua->run_script(name, optional);
}

int luaDofile(lua_State* L) { return runFile(L, false); }
int luaDofileopt(lua_State* L) { return runFile(L, true); }

int luaSaveImages(lua_State* L) {
    daxLuaCheckArgCount(L, lua_gettop(L), 1);
    int on = daxLuaGetInt(L, 1, Tchk_bool());
    dax_bitmaps.setExportFlag(on != 0);
    return 0;
}

// Lua calls this for an error outside any protected call, then ends the
// process: the log and the terminal keep why.
int logPanic(lua_State* L) {
    const char* text = lua_tostring(L, -1);
    std::fprintf(stderr, "LUA panic: %s\n", text ? text : "?");
    try {
        daxLogMessage(1, 1, "LUA panic: %s", text ? text : "?");
    } catch (...) {
        // Nothing more can be done on the way out.
    }
    return 0;
}

// "script:line:" of the innermost Lua function running on L, or false
// when none is. Reads only: it may run inside the allocator.
bool scriptPosition(lua_State* L, char* out, size_t size) {
    lua_Debug ar;
    for (int level = 0; lua_getstack(L, level, &ar) != 0; ++level) {
        if (lua_getinfo(L, "Sl", &ar) != 0 && ar.currentline > 0) {
            std::snprintf(out, size, "%s:%d:", ar.short_src, ar.currentline);
            return true;
        }
    }
    return false;
}

// The memory limit in words: whole megabytes where it is one.
void limitText(size_t limit, char* out, size_t size) {
    const size_t mb = size_t(1) << 20;
    if (limit % mb == 0) {
        std::snprintf(out, size, "%zu MB", limit / mb);
    } else {
        std::snprintf(out, size, "%zu bytes", limit);
    }
}

// The text of the error object on top of the stack.
const char* errorText(lua_State* L) {
    const char* s = lua_tostring(L, -1);
    return s ? s : "(error object is not a string)";
}

}  // namespace

int daxLuaInvoke(lua_State* L, const char* name, DaxLuaFunction fn) {
    // Only plain buffers live in this frame: lua_error below jumps out of it.
    char message[kDaxMsgBufSize];
    char previous[kDaxMsgBufSize];
    copyText(previous, daxErrorFunction().c_str());
    int base = lua_gettop(L);
    int code = 0;
    bool failed = false;
    {
        // Our own code cannot take a refused allocation (Lua's error would
        // jump over its C++ frames), so the memory limit waits until the
        // script runs again; what fn allocates is small.
        DaxLuaMemoryScope unlimited(L, false);
        try {
            daxSetErrorFunction(name);
            code = fn(L);
        } catch (const DaxException& e) {
            copyText(message, e.what());
            failed = true;
        } catch (const std::exception& e) {
            decorate(message, e.what());
            failed = true;
        } catch (const nex::tExceptBase& e) {
            decorate(message, e.text());
            failed = true;
        } catch (...) {
            decorate(message, "unknown exception");
            failed = true;
        }
    }
    try {
        daxSetErrorFunction(previous);
    } catch (...) {
        // Keeping a name needs no memory when it is empty; nothing to do.
    }
    if (failed) {
        lua_pushstring(L, message);
        return lua_error(L);
    }
    if (code != 0) {
        lua_pushinteger(L, code);
        return lua_error(L);
    }
    int results = lua_gettop(L) - base;
    return results > 0 ? results : 0;
}

DaxLua* DaxLua::current() { return g_current; }

void* DaxLua::allocate(void* ud, void* ptr, size_t osize, size_t nsize) {
    Memory* m = static_cast<Memory*>(ud);
    if (nsize == 0) {
        std::free(ptr);
        m->used -= osize;
        return nullptr;
    }
    if (nsize > osize && m->enforced && m->used - osize + nsize > m->limit) {
        // Lua raises its memory error when this returns null. Where the
        // script stands is taken now, before that error unwinds the stack.
        m->collect = true;
        if (!m->refused) {
            m->refused = true;
            if (!m->L || !scriptPosition(m->L, m->where, sizeof(m->where))) {
                m->where[0] = '\0';
            }
        }
        return nullptr;
    }
    void* block = std::realloc(ptr, nsize);
    if (block == nullptr) {
        // Lua counts on a block that shrinks never to fail: the old one
        // serves.
        return nsize <= osize ? ptr : nullptr;
    }
    m->used = m->used - osize + nsize;
    return block;
}

bool* DaxLua::enforcedFlag(lua_State* L) {
    void* ud = nullptr;
    if (lua_getallocf(L, &ud) != &DaxLua::allocate || ud == nullptr) {
        return nullptr;
    }
    return &static_cast<Memory*>(ud)->enforced;
}

DaxLuaMemoryScope::DaxLuaMemoryScope(lua_State* L, bool enforced) : flag_(DaxLua::enforcedFlag(L)) {
    previous_ = flag_ ? *flag_ : false;
    if (flag_) {
        *flag_ = enforced;
    }
}

DaxLuaMemoryScope::~DaxLuaMemoryScope() {
    if (flag_) {
        *flag_ = previous_;
    }
}

void DaxLua::collectAfterRefusal(lua_State* L, Memory& m) {
    if (!m.collect) {
        return;
    }
    m.collect = false;
    // A collection needs a little memory (a smaller string table), which
    // must not be refused halfway.
    DaxLuaMemoryScope unlimited(L, false);
    lua_gc(L, LUA_GCCOLLECT, 0);
}

void DaxLua::explainMemoryError(int rc, const char* name) {
    if (rc != LUA_ERRMEM || !memory_.refused) {
        return;
    }
    char limit[32];
    limitText(memory_.limit, limit, sizeof(limit));
    char message[kDaxMsgBufSize];
    if (memory_.where[0] != '\0') {
        std::snprintf(message, sizeof(message), "%s not enough memory: a script may use at most %s", memory_.where,
                      limit);
    } else {
        std::snprintf(message, sizeof(message), "%s: not enough memory: a script may use at most %s", name, limit);
    }
    lua_pop(L, 1);
    lua_pushstring(L, message);
}

void DaxLua::keep(lua_State* L, size_t bytes) {
    DaxLua* lua = g_current;
    void* ud = nullptr;
    if (!lua || lua_getallocf(L, &ud) != &DaxLua::allocate || ud != &lua->memory_) {
        return;
    }
    const Memory& m = lua->memory_;
    const size_t held = m.used + lua->kept_bytes_;
    if (held <= m.limit && bytes <= m.limit - held) {
        lua->kept_bytes_ += bytes;
        return;
    }
    char where[160];
    if (!scriptPosition(L, where, sizeof(where))) {
        std::snprintf(where, sizeof(where), "%s:", daxErrorScript().c_str());
    }
    char limit[32];
    limitText(m.limit, limit, sizeof(limit));
    char message[kDaxMsgBufSize];
    std::snprintf(message, sizeof(message),
                  "%s not enough memory: a script may use at most %s (%s would keep %zu bytes more beside %zu kept)",
                  where, limit, daxErrorFunction().c_str(), bytes, lua->kept_bytes_);
    throw DaxException(message);
}

bool DaxLua::takeLogLine(lua_State* L) {
    if (logged_lines_ > kDaxLuaMaxLogLines) {
        return false;
    }
    if (++logged_lines_ <= kDaxLuaMaxLogLines) {
        return true;
    }
    char where[160];
    if (!scriptPosition(L, where, sizeof(where))) {
        where[0] = '\0';
    }
    daxLogMessage(1, 1,
                  "%s%s%s: the scripts of this Lua state logged %lu lines, the most they may; later lines are "
                  "dropped",
                  where, where[0] ? " " : "", daxErrorFunction().c_str(), kDaxLuaMaxLogLines);
    return false;
}

DaxLua::~DaxLua() {
    if (g_current == this || g_current == nullptr) {
        daxLuaReleaseBitmapFile();
        daxSetErrorLine(0);
    }
    close();
}

void DaxLua::init() {
    if (g_current != nullptr) {
        daxAssertFailed("dax2\\dax_lua", 508, "lp_lua already initialized");
    }
    if (L) {
        return;
    }
    memory_.enforced = false;
    memory_.refused = false;
    memory_.collect = false;
    L = lua_newstate(&DaxLua::allocate, &memory_);
    if (!L) {
        daxLogMessage(1, 1, "can't create the Lua state");
        return;
    }
    memory_.L = L;
    lua_atpanic(L, logPanic);
    g_current = this;

    const struct {
        const char* name;
        lua_CFunction open;
    } libs[] = {
        {"", luaopen_base},
        {LUA_LOADLIBNAME, luaopen_package},
        {LUA_TABLIBNAME, luaopen_table},
        {LUA_STRLIBNAME, luaopen_string},
        {LUA_MATHLIBNAME, luaopen_math},
    };
    for (const auto& lib : libs) {
        lua_pushcfunction(L, lib.open);
        lua_pushstring(L, lib.name);
        lua_call(L, 1, 0);
    }
    daxLuaRestrictLoading(L, dax_config.search_path_);
    daxLuaInstallPatternFunctions(L);
    daxLogMessage(2, 1, "lua initialized successfully");

    bool detail = dax_config.logEnabled(3, 1);
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
        if (detail) {
            // No lua_tostring on the key: it would disturb lua_next.
            if (lua_type(L, -2) == LUA_TNUMBER) {
                int32_t idx = 0;
                daxLuaNumberToInt32(lua_tonumber(L, -2), idx);
                daxLogMessage(3, 1, "system idx=%d", idx);
            } else if (lua_type(L, -2) == LUA_TSTRING) {
                daxLogMessage(3, 1, "system key=%s", lua_tostring(L, -2));
            }
        }
        if (lua_isfunction(L, -1)) {
            const void* p = lua_topointer(L, -1);
            listedGlobals.insert(p);
            daxLogMessage(4, 1, " -> add function %p", p);
        } else if (lua_istable(L, -1)) {
            const void* p = lua_topointer(L, -1);
            listedGlobals.insert(p);
            daxLogMessage(3, 1, " -> add table %p", p);
        }
        lua_pop(L, 1);
    }
    daxLogMessage(2, 1, "lua global functions and tables listed");

    registerLoggedFunction("logmsg", luaLogmsg);
    registerLoggedFunction("logerr", luaLogerr);
    registerLoggedFunction("import_language_strings", luaImportLanguageStrings);
    registerLoggedFunction("add_author", luaAddAuthor);
    registerLoggedFunction("dofile", luaDofile);
    registerLoggedFunction("dofileopt", luaDofileopt);
    registerLoggedFunction("save_images", luaSaveImages);
    daxLuaRegisterBitmapFunctions(*this);
    daxLogMessage(2, 1, "system functions registered");
}

void DaxLua::close() {
    if (g_current == this) {
        g_current = nullptr;
        daxLuaReleaseBitmapFile();
    }
    if (L) {
        lua_close(L);
        L = nullptr;
    }
    memory_.L = nullptr;
    listedGlobals.clear();
    kept_bytes_ = 0;
    logged_lines_ = 0;
}

void DaxLua::registerFunction(const char* name, DaxLuaFunction fn) {
    DAX_ASSERT(L != nullptr);
    lua_pushstring(L, name);
    lua_pushstring(L, name);
    void* holder = lua_newuserdata(L, sizeof(fn));
    std::memcpy(holder, &fn, sizeof(fn));
    lua_pushcclosure(L, trampoline, 2);
    lua_rawset(L, LUA_GLOBALSINDEX);
}

void DaxLua::registerLoggedFunction(const char* name, DaxLuaFunction fn) {
    registerFunction(name, fn);
    daxLogMessage(3, 1, "register function %s", name);
}

void DaxLua::registerTileFunctions() {
    DAX_ASSERT(L != nullptr);
    daxLuaRegisterTileFunctions(*this);
}

int DaxLua::run_script(const char* name, bool optional) {
    DAX_ASSERT(L != nullptr);
    daxLogMessage(2, 1, "enter run_script(%s)", name);
    // A script this one runs records its own failure here; a run that
    // fails with the inner one's status keeps that reason.
    last_error_.clear();
    std::string path = name;
    if (!daxFileExists(path.c_str())) {
        // A missing optional script is no error: look quietly first, so the
        // log does not get an error line for it.
        if (optional && !daxSearchFile(path)) {
            return 0;
        }
        try {
            daxFindFile(path);
        } catch (const DaxException&) {
            if (optional) {
                return 0;
            }
            last_error_ = daxFileNotFoundText(name);
            return -1;
        }
    }
    const int top = lua_gettop(L);
    const int saved_line = daxErrorLine();
    const std::string saved_function = daxErrorFunction();
    const uint32_t start = daxRealTime();
    RunDepth depth(run_depth_, instructions_);
    installHook();
    memory_.refused = false;

    int rc = daxLuaLoadSourceFile(L, path.c_str());
    collectAfterRefusal(L, memory_);
    if (rc != 0) {
        explainMemoryError(rc, name);
        noteFailure(name);
        daxLogMessage(1, 1, "LUA ERR: %s", errorText(L));
    } else {
        daxLogMessage(2, 1, "loaded file %s", path.c_str());
        daxPushErrorScript(name);
        {
            DaxLuaMemoryScope limited(L, true);
            rc = lua_pcall(L, 0, LUA_MULTRET, 0);
        }
        collectAfterRefusal(L, memory_);
        if (rc != 0) {
            explainMemoryError(rc, name);
            noteFailure(name);
            daxLogMessage(1, 1, "LUA ERR: %s", errorText(L));
        } else {
            // Failures of scripts it ran and caught are not this run's.
            last_error_.clear();
        }
        daxPopErrorScript();
    }
    // Drop the error message or the script's results.
    lua_settop(L, top);
    daxSetErrorLine(saved_line);
    daxSetErrorFunction(saved_function.c_str());

    uint32_t elapsed = daxRealTime() - start;
    daxLogMessage(2, 1, "leave run_script(%s): rc=%d runtime=%.3f", name, rc, elapsed / 100.0);
    return rc;
}

void DaxLua::noteFailure(const char* name) {
    // Called before the log line, which turns a number into a string.
    // Lua's own messages and raised framework errors begin with the script
    // and line. A number is the status of a script this one ran (whose
    // reason is kept) or an error code of a registered function.
    if (lua_type(L, -1) == LUA_TSTRING) {
        last_error_ = lua_tostring(L, -1);
    } else if (last_error_.empty()) {
        last_error_ = std::string(name) + ": " + errorText(L);
    }
}

void DaxLua::installHook() {
    if (instruction_limit_ != 0) {
        lua_sethook(L, hook, LUA_MASKLINE | LUA_MASKCOUNT, kCountStep);
    } else {
        lua_sethook(L, hook, LUA_MASKLINE, 0);
    }
}

void DaxLua::hook(lua_State* L, lua_Debug* ar) {
    if (ar->event == LUA_HOOKLINE) {
        // Errors raised from script calls name the running line.
        daxSetErrorLine(ar->currentline);
        // A script that caught a refused allocation goes on with its
        // garbage collected.
        if (g_current && g_current->memory_.collect && g_current->L) {
            collectAfterRefusal(L, g_current->memory_);
        }
        return;
    }
    if (ar->event != LUA_HOOKCOUNT) {
        return;
    }
    // L may be a coroutine of the open runner's state, which counts too.
    DaxLua* lua = g_current;
    if (!spendsPastLimit(L, lua, kCountStep)) {
        return;
    }
    // Only plain buffers live in this frame: lua_error jumps out of it.
    char message[kDaxMsgBufSize];
    lua_getinfo(L, "Sl", ar);
    std::snprintf(message, sizeof(message),
                  "%s:%d: stopped after %lu instructions, the most one run may take (a loop without end?)",
                  ar->short_src, ar->currentline, lua->instruction_limit_);
    lua_pushstring(L, message);
    lua_error(L);
}

bool DaxLua::spendsPastLimit(lua_State* L, DaxLua* lua, unsigned long steps) {
    if (!lua || lua->instruction_limit_ == 0) {
        return false;
    }
    if (lua->instructions_ <= lua->instruction_limit_) {
        lua->instructions_ += steps;
        if (lua->instructions_ <= lua->instruction_limit_) {
            return false;
        }
    }
    // From now on every instruction meets the caller's error again, so a
    // script that catches it with pcall cannot go on: the run ends.
    lua_sethook(L, hook, LUA_MASKLINE | LUA_MASKCOUNT, 1);
    return true;
}

void DaxLua::chargeWork(lua_State* L, unsigned long steps) {
    DaxLua* lua = g_current;
    if (!spendsPastLimit(L, lua, steps)) {
        return;
    }
    // Only plain buffers live in this frame: lua_error jumps out of it.
    char where[160];
    char message[kDaxMsgBufSize];
    if (!scriptPosition(L, where, sizeof(where))) {
        where[0] = '\0';
    }
    std::snprintf(message, sizeof(message),
                  "%s%sstopped after %lu instructions, the most one run may take (a pattern that takes too long "
                  "to match?)",
                  where, where[0] ? " " : "", lua->instruction_limit_);
    lua_pushstring(L, message);
    lua_error(L);
}

int DaxLua::runFunction_v_v(const char* name) {
    DAX_ASSERT(L != nullptr);
    daxLogMessage(4, 1, "enter runFunction_v_v(%s)", name);
    // A raw look-up: a metatable on the globals must not run here, outside
    // any protected call.
    lua_pushstring(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (!lua_isfunction(L, -1)) {
        daxLogMessage(1, 1, "LUA function %s not found", name);
        daxLuaDumpStack(L);
        lua_pop(L, 1);
        return -1;
    }
    const int saved_line = daxErrorLine();
    const std::string saved_function = daxErrorFunction();
    RunDepth depth(run_depth_, instructions_);
    installHook();
    memory_.refused = false;
    int rc = 0;
    {
        DaxLuaMemoryScope limited(L, true);
        rc = lua_pcall(L, 0, 0, 0);
    }
    collectAfterRefusal(L, memory_);
    if (rc != 0) {
        explainMemoryError(rc, name);
        daxLogMessage(1, 1, "LUA ERR: %s", errorText(L));
        lua_pop(L, 1);
    }
    daxSetErrorLine(saved_line);
    daxSetErrorFunction(saved_function.c_str());
    daxLogMessage(4, 1, "leave runFunction_v_v(%s): rc=%d", name, rc);
    return rc;
}

void daxLuaDumpStack(lua_State* L) {
    if (!dax_config.logEnabled(3, 1)) {
        return;
    }
    int top = lua_gettop(L);
    for (int i = 1; i <= top; ++i) {
        switch (lua_type(L, i)) {
        case LUA_TNIL:
            daxLogMessage(3, 1, "arg %d: nil", i);
            break;
        case LUA_TNUMBER: {
            int32_t v = 0;
            if (daxLuaNumberToInt32(lua_tonumber(L, i), v)) {
                daxLogMessage(3, 1, "arg %d: num=%d", i, v);
            } else {
                daxLogMessage(3, 1, "arg %d: num=%g", i, lua_tonumber(L, i));
            }
            break;
        }
        case LUA_TSTRING:
            daxLogMessage(3, 1, "arg %d: str=%s", i, lua_tostring(L, i));
            break;
        case LUA_TBOOLEAN:
            daxLogMessage(3, 1, "arg %d: bool=%d", i, lua_toboolean(L, i));
            break;
        case LUA_TFUNCTION:
            daxLogMessage(3, 1, "arg %d: func=%p", i, lua_topointer(L, i));
            break;
        case LUA_TTABLE:
            daxLogMessage(3, 1, "arg %d: table", i);
            daxLuaDumpTable(0, L, i);
            break;
        default:
            daxLogMessage(3, 1, "arg %d: other=%d", i, lua_type(L, i));
            break;
        }
    }
}

void daxLuaDumpTable(int depth, lua_State* L, int index) {
    if (!dax_config.logEnabled(3, 1)) {
        return;
    }
    if (index < 0 && index > LUA_REGISTRYINDEX) {
        index = lua_gettop(L) + index + 1;
    }
    int pad = depth < 0 ? 0 : depth;
    size_t raw = lua_objlen(L, index);
    int len = raw > 0x7fffffff ? 0x7fffffff : static_cast<int>(raw);
    daxLogMessage(3, 1, "%*s i=%d", pad, "", index);
    daxLogMessage(3, 1, "%*stable: p=%p sz=%d", pad, "", lua_topointer(L, index), len);
    for (int i = 1; i <= len; ++i) {
        lua_rawgeti(L, index, i);
        switch (lua_type(L, -1)) {
        case LUA_TNIL:
            daxLogMessage(3, 1, "%*s  idx=%d: nil", pad, "", i);
            break;
        case LUA_TNUMBER: {
            int32_t v = 0;
            if (daxLuaNumberToInt32(lua_tonumber(L, -1), v)) {
                daxLogMessage(3, 1, "%*s  idx=%d: num %d", pad, "", i, v);
            } else {
                daxLogMessage(3, 1, "%*s  idx=%d: num %g", pad, "", i, lua_tonumber(L, -1));
            }
            break;
        }
        case LUA_TSTRING:
            daxLogMessage(3, 1, "%*s  idx=%d: str %s", pad, "", i, lua_tostring(L, -1));
            break;
        case LUA_TTABLE:
            daxLogMessage(3, 1, "%*s  idx=%d: table", pad, "", i);
            if (depth < kMaxDumpDepth) {
                daxLuaDumpTable(depth + 1, L, lua_gettop(L));
            }
            break;
        default:
            daxLogMessage(3, 1, "%*s  idx=%d: type=%d", pad, "", i, lua_type(L, -1));
            break;
        }
        lua_pop(L, 1);
    }
}
