#include "dax2/dax_lua.h"

#include <unistd.h>

#include <cerrno>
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
#include "dax2/dax_lua_budget.h"
#include "dax2/dax_lua_pattern.h"
#include "dax2/dax_lua_source.h"
#include "dax2/dax_mptr.h"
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
// instruction count and the clock afresh.
class RunDepth {
public:
    RunDepth(int& depth, unsigned long& instructions, uint32_t& start_ms, bool& timed_out) : depth_(depth) {
        if (depth_++ == 0) {
            instructions = 0;
            start_ms = daxMonotonicMs();
            timed_out = false;
        }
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
    std::string name = daxLuaGetString(L, 1);
    name += ".";
    name += dax_config.language_;
    name += ".txt";
    DaxWorldFile file;
    const DaxWorldFileResult found = daxOpenWorldFile(name.c_str(), file);
    if (found == DaxWorldFileResult::kMissing) {
        daxRaiseError("can't find file %s", name.c_str());
    }
    if (found == DaxWorldFileResult::kRefused) {
        daxRaiseError("%s", file.error);
    }
    FILE_mptr text(fdopen(file.fd, "rb"));
    if (!text) {
        const int err = errno;
        ::close(file.fd);
        daxRaiseError("cannot open file %s: %s", file.path, std::strerror(err));
    }
    dax_strings.loadFile(text.get(), file.path, true);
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
    if (lua->run_script(name, optional) != 0) {
        // The script gets why, as from Lua's own dofile; the run logged it.
        const std::string& why = lua->lastError();
        throw DaxException(why.empty() ? std::string("can't run ") + name : why);
    }
    return 0;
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
    const bool grows = nsize > osize && m->L != nullptr;
    if (grows) {
        // Lua raises its memory error when this returns null. Only the
        // bytes handed out are charged.
        if (m->enforced && !m->raising && m->used - osize + nsize > m->room()) {
            noteRefusal(*m, false);
            return nullptr;
        }
        if (!chargeAllocation(*m, nsize - osize)) {
            noteRefusal(*m, true);
            return nullptr;
        }
    }
    void* block = std::realloc(ptr, nsize);
    if (block == nullptr) {
        // Lua counts on a block that shrinks never to fail: the old one
        // serves.
        return nsize <= osize ? ptr : nullptr;
    }
    m->used = m->used - osize + nsize;
    if (grows) {
        paceCollector(*m);
    }
    return block;
}

bool DaxLua::chargeAllocation(Memory& m, size_t bytes) {
    DaxLua* lua = g_current;
    if (!lua || &lua->memory_ != &m || lua->instruction_limit_ == 0 || lua->run_depth_ == 0) {
        return true;
    }
    // Above a third of the limit every byte brings the next whole cycle of
    // the collector nearer (paceCollector): charge that work with it.
    unsigned long factor = 1;
    const size_t limit = m.room();
    if (m.used > limit / 3) {
        const size_t room = m.used < limit ? limit - m.used : 1;
        factor = static_cast<unsigned long>(2 * m.used / room);
        factor = factor < 1 ? 1 : (factor > 256 ? 256 : factor);
    }
    lua->instructions_ += static_cast<unsigned long>(bytes) * factor;
    if (lua->instructions_ <= lua->instruction_limit_) {
        return true;
    }
    // The allocator cannot raise the error itself: the next instruction
    // does, and script work goes no further meanwhile.
    lua->hookEveryInstruction(nullptr);
    return !m.enforced || m.raising;
}

void DaxLua::paceCollector(Memory& m) {
    // Lua 5.1 cannot collect when an allocation fails, so garbage must not
    // fill the room a script's data needs. Above a third of the limit a
    // step of the collector is a whole cycle (step multiplier 0), and a
    // cycle starts once the state has grown from what the last one kept
    // by half the room left (the pause, read at a cycle's end). Below it
    // Lua's own pacing holds: a cycle per doubling, in small steps.
    int pause = 200;
    int stepmul = 200;
    const size_t limit = m.room();
    if (m.used > limit / 3) {
        const double p = 100.0 * (static_cast<double>(limit) + static_cast<double>(m.used)) /
                         (2.0 * static_cast<double>(m.used));
        pause = p < 100.0 ? 100 : (p > 200.0 ? 200 : static_cast<int>(p));
        stepmul = 0;
    }
    if (pause != m.pause) {
        m.pause = pause;
        lua_gc(m.L, LUA_GCSETPAUSE, pause);
    }
    if (stepmul != m.stepmul) {
        m.stepmul = stepmul;
        lua_gc(m.L, LUA_GCSETSTEPMUL, stepmul);
        if (stepmul == 0) {
            // The cycle the normal pacing planned may start only past the
            // limit: the next safe point runs one now.
            lua_gc(m.L, LUA_GCRESTART, 0);
        }
    }
}

void DaxLua::noteRefusal(Memory& m, bool for_budget) {
    // Where the script stands is taken now, before Lua's error unwinds the
    // stack; the last refusal is the one that can end the run.
    m.collect = true;
    m.refused = true;
    m.for_budget = for_budget;
    DaxLua* lua = g_current;
    lua_State* at = (lua && &lua->memory_ == &m && lua->running_) ? lua->running_ : m.L;
    if (!at || !scriptPosition(at, m.where, sizeof(m.where))) {
        m.where[0] = '\0';
    }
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

int DaxLua::explainMemoryError(int rc, const char* name) {
    if (rc != LUA_ERRMEM || !memory_.refused) {
        return rc;
    }
    char message[kDaxMsgBufSize];
    const char* where = memory_.where;
    std::string named;
    if (where[0] == '\0') {
        named = std::string(name) + ":";
        where = named.c_str();
    }
    if (memory_.for_budget) {
        limitErrorText(where, message, sizeof(message));
        rc = LUA_ERRRUN;
    } else {
        char limit[32];
        limitText(memory_.limit, limit, sizeof(limit));
        std::snprintf(message, sizeof(message), "%s not enough memory: a script may use at most %s", where, limit);
    }
    lua_pop(L, 1);
    lua_pushstring(L, message);
    return rc;
}

void DaxLua::keep(lua_State* L, size_t bytes) {
    DaxLua* lua = g_current;
    void* ud = nullptr;
    if (!lua || lua_getallocf(L, &ud) != &DaxLua::allocate || ud != &lua->memory_) {
        return;
    }
    Memory& m = lua->memory_;
    if (m.used <= m.room() && bytes <= m.room() - m.used) {
        m.kept += bytes;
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
                  where, limit, daxErrorFunction().c_str(), bytes, m.kept);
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
    memory_.for_budget = false;
    memory_.raising = false;
    memory_.pause = 200;
    memory_.stepmul = 200;
    running_ = nullptr;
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
    daxLuaInstallBudgetFunctions(L);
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
    // Closing only frees: the allocator must no longer pace the collector.
    memory_.L = nullptr;
    running_ = nullptr;
    if (L) {
        lua_close(L);
        L = nullptr;
    }
    listedGlobals.clear();
    memory_.kept = 0;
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
    const int top = lua_gettop(L);
    const int saved_line = daxErrorLine();
    const std::string saved_function = daxErrorFunction();
    const uint32_t start = daxRealTime();
    // The name may come from a world (a map's trigger, a script's dofile):
    // it is read only from the data folders, as every file a world names.
    // Nothing may throw between opening and loading, which closes it.
    DaxWorldFile file;
    const DaxWorldFileResult found = daxOpenWorldFile(name, file);
    if (found != DaxWorldFileResult::kOpened) {
        // A missing optional script is no error and leaves no error line.
        if (found == DaxWorldFileResult::kMissing && optional) {
            return 0;
        }
        char logged[kDaxMsgBufSize];
        if (found == DaxWorldFileResult::kMissing) {
            decorate(logged, (std::string("can't find file ") + name).c_str());
        } else {
            decorate(logged, file.error);
        }
        last_error_ = file.error;
        return -1;
    }
    RunDepth depth(run_depth_, instructions_, run_start_ms_, timed_out_);
    installHook();
    memory_.refused = false;

    int rc = daxLuaLoadOpenedSource(L, file);
    collectAfterRefusal(L, memory_);
    if (rc != 0) {
        rc = explainMemoryError(rc, name);
        noteFailure(name);
        daxLogMessage(1, 1, "LUA ERR: %s", errorText(L));
    } else {
        daxLogMessage(2, 1, "loaded file %s", file.path);
        daxPushErrorScript(name);
        {
            DaxLuaMemoryScope limited(L, true);
            rc = lua_pcall(L, 0, LUA_MULTRET, 0);
        }
        collectAfterRefusal(L, memory_);
        if (rc != 0) {
            rc = explainMemoryError(rc, name);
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
    daxLogMessage(2, 1, "leave run_script(%s): rc=%d runtime=%.3f instructions=%lu", name, rc, elapsed / 100.0,
                  instructions_);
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
        // A script run by a run past its limit is stopped at once too.
        lua_sethook(L, hook, LUA_MASKLINE | LUA_MASKCOUNT, instructions_ > instruction_limit_ ? 1 : kCountStep);
    } else {
        lua_sethook(L, hook, LUA_MASKLINE, 0);
    }
}

void DaxLua::hook(lua_State* L, lua_Debug* ar) {
    // L may be a coroutine of the open runner's state, which counts too.
    DaxLua* lua = g_current;
    unsigned long steps = kCountStep;
    if (ar->event == LUA_HOOKLINE) {
        // Errors raised from script calls name the running line.
        daxSetErrorLine(ar->currentline);
        // A script that caught a refused allocation goes on with its
        // garbage collected.
        if (lua && lua->memory_.collect && lua->L) {
            collectAfterRefusal(L, lua->memory_);
        }
        // Every round of a loop is a line event: the clock is read every
        // few, so that a loop of steps that count little stops at the time
        // limit even when it runs few instructions.
        if (!lua || lua->time_limit_ms_ == 0 || ++lua->lines_ % kDaxLuaClockLines != 0) {
            return;
        }
        steps = 0;
    } else if (ar->event != LUA_HOOKCOUNT) {
        return;
    }
    if (!spendsPastLimit(L, lua, steps, true)) {
        return;
    }
    // Only plain buffers live in this frame: lua_error jumps out of it.
    char where[160];
    lua_getinfo(L, "Sl", ar);
    std::snprintf(where, sizeof(where), "%s:%d:", ar->short_src, ar->currentline);
    raiseLimitError(L, lua, where);
}

bool DaxLua::spendsPastLimit(lua_State* L, DaxLua* lua, unsigned long steps, bool read_clock) {
    // Lua code the program runs on the state between runs is not counted.
    if (!lua || lua->instruction_limit_ == 0 || lua->run_depth_ == 0) {
        return false;
    }
    if (lua->instructions_ <= lua->instruction_limit_) {
        lua->instructions_ += steps;
        if (lua->instructions_ <= lua->instruction_limit_ && !(read_clock && lua->outOfTime())) {
            return false;
        }
    }
    // From now on every instruction meets the caller's error again, so a
    // script that catches it with pcall cannot go on: the run ends.
    lua->hookEveryInstruction(L);
    return true;
}

bool DaxLua::outOfTime() {
    if (timed_out_) {
        return true;
    }
    if (time_limit_ms_ == 0 || daxMonotonicMs() - run_start_ms_ <= time_limit_ms_) {
        return false;
    }
    timed_out_ = true;
    if (instructions_ <= instruction_limit_) {
        instructions_ = instruction_limit_ + 1;
    }
    return true;
}

void DaxLua::limitErrorText(const char* where, char* out, size_t size) const {
    const char* gap = where[0] ? " " : "";
    if (timed_out_) {
        std::snprintf(out, size, "%s%sstopped after %.1f seconds, the longest one run may take (a loop without end?)",
                      where, gap, time_limit_ms_ / 1000.0);
    } else {
        std::snprintf(out, size, "%s%sstopped after %lu instructions, the most one run may take (a loop without end?)",
                      where, gap, instruction_limit_);
    }
}

void DaxLua::hookEveryInstruction(lua_State* thread) {
    // Only sets fields of the threads: the allocator may call it.
    for (lua_State* t : {thread, L, running_}) {
        if (t != nullptr) {
            lua_sethook(t, hook, LUA_MASKLINE | LUA_MASKCOUNT, 1);
        }
    }
}

void DaxLua::raiseLimitError(lua_State* L, DaxLua* lua, const char* where) {
    char message[kDaxMsgBufSize];
    lua->limitErrorText(where, message, sizeof(message));
    // The allocator refuses script allocations past the limit, but not the
    // error text itself.
    lua->memory_.raising = true;
    lua_pushstring(L, message);
    lua->memory_.raising = false;
    lua_error(L);
    std::abort();  // lua_error does not return
}

void DaxLua::chargeWork(lua_State* L, unsigned long steps) {
    DaxLua* lua = g_current;
    if (!spendsPastLimit(L, lua, steps)) {
        return;
    }
    // Only plain buffers live in this frame: lua_error jumps out of it.
    char where[160];
    if (!scriptPosition(L, where, sizeof(where))) {
        where[0] = '\0';
    }
    raiseLimitError(L, lua, where);
}

bool DaxLua::pastLimit() {
    const DaxLua* lua = g_current;
    return lua && lua->instruction_limit_ != 0 && lua->run_depth_ != 0 &&
           lua->instructions_ > lua->instruction_limit_;
}

void DaxLua::stopPastLimit(lua_State* L, int status) {
    if (status == 0 || !pastLimit()) {
        return;
    }
    DaxLua* lua = g_current;
    if (status == LUA_ERRMEM && lua->memory_.for_budget) {
        // Only plain buffers live in this frame: lua_error jumps out of it.
        char where[sizeof(lua->memory_.where)];
        std::memcpy(where, lua->memory_.where, sizeof(where));
        raiseLimitError(L, lua, where);
    }
    lua_error(L);
}

lua_State* DaxLua::enterCoroutine(lua_State* co) {
    DaxLua* lua = g_current;
    if (!lua) {
        return nullptr;
    }
    // A coroutine made in an earlier run, or before the limit was set,
    // counts all the same.
    if (lua->instruction_limit_ != 0) {
        lua_sethook(co, hook, LUA_MASKLINE | LUA_MASKCOUNT, pastLimit() ? 1 : kCountStep);
    } else {
        lua_sethook(co, hook, LUA_MASKLINE, 0);
    }
    lua_State* previous = lua->running_;
    lua->running_ = co;
    return previous;
}

void DaxLua::leaveCoroutine(lua_State* previous) {
    if (g_current) {
        g_current->running_ = previous;
    }
}

void DaxLua::makeRoom(lua_State* L, size_t bytes) {
    DaxLua* lua = g_current;
    if (!lua || lua->L == nullptr) {
        return;
    }
    Memory& m = lua->memory_;
    if (!m.enforced || bytes > m.room() || m.used + bytes <= m.room()) {
        return;
    }
    chargeWork(L, static_cast<unsigned long>(m.used / kDaxLuaBytesPerStep));
    lua_gc(L, LUA_GCCOLLECT, 0);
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
    RunDepth depth(run_depth_, instructions_, run_start_ms_, timed_out_);
    installHook();
    memory_.refused = false;
    int rc = 0;
    {
        DaxLuaMemoryScope limited(L, true);
        rc = lua_pcall(L, 0, 0, 0);
    }
    collectAfterRefusal(L, memory_);
    if (rc != 0) {
        rc = explainMemoryError(rc, name);
        daxLogMessage(1, 1, "LUA ERR: %s", errorText(L));
        lua_pop(L, 1);
    }
    daxSetErrorLine(saved_line);
    daxSetErrorFunction(saved_function.c_str());
    daxLogMessage(4, 1, "leave runFunction_v_v(%s): rc=%d instructions=%lu", name, rc, instructions_);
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
