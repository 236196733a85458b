#include "dax2/dax_lua.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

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
#include "dax2/dax_lua_lib.h"
#include "dax2/dax_lua_source.h"
#include "dax2/dax_mptr.h"
#include "dax2/dax_msg.h"
#include "dax2/dax_platform.h"
#include "nex/texcept.h"

namespace {

DaxLua* g_current = nullptr;

// The thread of Lua whose call of a registered function runs on this
// thread of the program, or null.
thread_local lua_State* t_caller = nullptr;

// The name of the chunk a function described by ar ("S") was loaded from:
// a file by the name its chunk goes by, whole (Lua's positions cut a long
// one), and the rest as Lua names it.
std::string chunkName(const lua_Debug& ar) { return ar.source[0] == '@' ? ar.source + 1 : ar.short_src; }

// The error context's line while a registered function runs: its caller's,
// in the chunk the calling function was loaded from (another file than
// the running script's, a chunk of text), by its name (chunkName); or the
// line of the field the error is about where the caller's source shows it.
int callerLine(std::string* chunk) {
    lua_Debug ar;
    if (!t_caller || !daxLuaScriptFunction(t_caller, ar)) {
        return 0;
    }
    if (chunk) *chunk = chunkName(ar);
    const int field = daxLuaValueLine(t_caller);
    return field > 0 ? field : ar.currentline;
}

// The lines that called the function of callerLine's line.
std::string callerChain() {
    std::string chunk;
    int line = 0;
    std::string callers;
    if (!t_caller) return callers;
    for (int level = 0;; ++level) {
        lua_Debug ar;
        if (lua_getstack(t_caller, level, &ar) == 0) break;
        if (lua_getinfo(t_caller, "l", &ar) != 0 && ar.currentline > 0) {
            daxLuaPositionAt(t_caller, level, chunk, line, callers);
            break;
        }
    }
    return callers;
}

// The most frames a chain of callers is walked through (a recursion may
// hold thousands), and the most it names: the first ones and the last,
// which is where the value came from as the chain began.
constexpr int kMaxCallerLevels = 256;
constexpr size_t kMaxCallersNamed = 8;

// While it lives, a run of script code: the caller of a registered function
// before it is back after it, also when a Lua error went past a call (Lua's
// own memory error in the state's API), so that no thread that may be gone
// stays the caller.
class CallerScope {
public:
    CallerScope() : previous_(t_caller) {}
    ~CallerScope() { t_caller = previous_; }
    CallerScope(const CallerScope&) = delete;
    CallerScope& operator=(const CallerScope&) = delete;

private:
    lua_State* previous_;
};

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
    if (lua && !lua->budget().takeLogLine(L)) {
        return 0;
    }
    char buf[kDaxMsgBufSize];
    joinArgs(L, prefix, buf);
    daxLogMessage(level, 1, "%s", buf);
    return 0;
}

int luaLogmsg(lua_State* L) { return logScriptLine(L, 2, "LUA: "); }
int luaLogerr(lua_State* L) { return logScriptLine(L, 1, "ERR: "); }

// A language file a script imports, read through the C library's stream
// functions: each read of the file is an operation the run waits for, and
// once the run is past its limits the stream ends (the import then stops
// with the run's error).
struct ImportedFile {
    int fd;
    bool stopped;
    char path[kDaxMsgBufSize];
};

ssize_t readImported(void* cookie, char* buf, size_t size) {
    ImportedFile& f = *static_cast<ImportedFile*>(cookie);
    if (f.stopped) return 0;
    ssize_t got = 0;
    do {
        got = ::read(f.fd, buf, size);
    } while (got < 0 && errno == EINTR);
    f.stopped = DaxLuaBudget::fileStepPastLimit("reading file", f.path);
    return got;
}

int seekImported(void* cookie, off64_t* offset, int whence) {
    const off_t at = ::lseek(static_cast<ImportedFile*>(cookie)->fd, static_cast<off_t>(*offset), whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

int closeImported(void* cookie) {
    ImportedFile* f = static_cast<ImportedFile*>(cookie);
    const int rc = ::close(f->fd);
    delete f;
    return rc;
}

int luaImportLanguageStrings(lua_State* L) {
    daxLuaCheckArgCount(L, lua_gettop(L), 1);
    std::string name = daxLuaGetString(L, 1, "name");
    name += ".";
    name += dax_config.language_;
    name += ".txt";
    DaxWorldFile file;
    const DaxWorldFileResult found = daxOpenWorldFile(name.c_str(), file);
    if (found != DaxWorldFileResult::kOpened) {
        DaxLuaBudget::chargeProgramWork(L, 0);  // a look-up stopped at the run's limits
    }
    if (found == DaxWorldFileResult::kMissing) {
        daxRaiseError("can't find file %s", name.c_str());
    }
    if (found == DaxWorldFileResult::kRefused) {
        daxRaiseError("%s", file.error);
    }
    ImportedFile* cookie = new (std::nothrow) ImportedFile{file.fd, false, {}};
    if (cookie == nullptr) {
        ::close(file.fd);
        daxRaiseError("cannot open file %s: %s", file.path, std::strerror(ENOMEM));
    }
    std::snprintf(cookie->path, sizeof(cookie->path), "%s", file.path);
    FILE_mptr text(fopencookie(cookie, "rb", cookie_io_functions_t{readImported, nullptr, seekImported,
                                                                   closeImported}));
    if (!text) {
        const int err = errno;
        closeImported(cookie);
        daxRaiseError("cannot open file %s: %s", file.path, std::strerror(err));
    }
    // The texts stay with the world, charged by the file's size before it
    // is read.
    struct stat st;
    if (::fstat(file.fd, &st) != 0) {
        daxRaiseError("cannot read file %s: %s", file.path, std::strerror(errno));
    }
    dax_strings.importWorldFile(L, text.get(), file.path, static_cast<size_t>(st.st_size));
    DaxLuaBudget::chargeProgramWork(L, 0);  // a reading stopped at the run's limits
    return 0;
}

int luaAddAuthor(lua_State* L) {
    daxLuaCheckArgCount(L, lua_gettop(L), 2);
    int number = daxLuaGetInt(L, 1, Tchk_gt0i(), "number");
    const char* text = daxLuaGetString(L, 2, "text");
    // The text stays with the world, charged to the state's memory.
    dax_strings.addWorldText(L, number, text);
    return 0;
}

int runFile(lua_State* L, bool optional) {
    daxLuaCheckArgCount(L, lua_gettop(L), 1);
    const char* name = daxLuaGetString(L, 1, "name");
    DaxLua* lua = DaxLua::current();
    if (!lua || lua->state() != L) {
        daxRaiseError("no open Lua runner for this state");
    }
    const int rc = lua->runNamedScript(name, optional);
    if (rc != 0) {
        // The script gets why, as from Lua's own dofile; the run logged it.
        const std::string& why = lua->lastError();
        // A file that could not be opened ran no line of its own: the
        // dofile that named it is where the error is, or the run's stop
        // where its limits stopped the look-up.
        if (rc == -1) {
            DaxLuaBudget::chargeProgramWork(L, 0);
            daxRaiseError("%s", why.empty() ? (std::string("can't run ") + name).c_str() : why.c_str());
        }
        throw DaxException(why.empty() ? std::string("can't run ") + name : why);
    }
    return 0;
}

int luaDofile(lua_State* L) { return runFile(L, false); }
int luaDofileopt(lua_State* L) { return runFile(L, true); }

int luaSaveImages(lua_State* L) {
    daxLuaCheckArgCount(L, lua_gettop(L), 1);
    int on = daxLuaGetInt(L, 1, Tchk_bool(), "on");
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

// The text of the error object on top of the stack.
const char* errorText(lua_State* L) {
    const char* s = lua_tostring(L, -1);
    return s ? s : "(error object is not a string)";
}

}  // namespace

bool daxLuaPositionAt(lua_State* L, int level, std::string& chunk, int& line, std::string& callers) {
    lua_Debug ar;
    if (lua_getstack(L, level, &ar) == 0 || lua_getinfo(L, "Sl", &ar) == 0 || ar.currentline <= 0) return false;
    chunk = chunkName(ar);
    line = ar.currentline;
    callers.clear();
    // Up through the script's own functions to the main chunk of a file,
    // or to a function the program or a library function (pcall) called;
    // a call that a tail call left no line of is passed over.
    std::vector<std::string> lines;
    bool more = false;
    for (int up = level + 1; std::strcmp(ar.what, "main") != 0; ++up) {
        if (up - level > kMaxCallerLevels) {
            more = true;
            break;
        }
        if (lua_getstack(L, up, &ar) == 0 || lua_getinfo(L, "Sl", &ar) == 0) break;
        if (std::strcmp(ar.what, "C") == 0) break;
        if (ar.currentline <= 0) continue;
        lines.push_back(chunkName(ar) + ":" + std::to_string(ar.currentline));
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines.size() > kMaxCallersNamed && i == kMaxCallersNamed - 2) {
            callers += ", ...";
            i = lines.size() - 1;
        }
        callers += (callers.empty() ? "" : ", ") + lines[i];
    }
    if (more) callers += ", ...";
    return true;
}

int daxLuaInvoke(lua_State* L, const char* name, DaxLuaFunction fn) {
    // Only plain buffers live in this frame: lua_error below jumps out of it.
    char message[kDaxMsgBufSize];
    char previous[kDaxMsgBufSize];
    copyText(previous, daxErrorFunction().c_str());
    int base = lua_gettop(L);
    int code = 0;
    bool failed = false;
    // The errors fn raises name the line of the script that called it,
    // asked of L only when one is raised.
    lua_State* const previous_caller = std::exchange(t_caller, L);
    {
        // Our own code cannot take a refused allocation (Lua's error would
        // jump over its C++ frames), so the memory limit waits until the
        // script runs again; what fn allocates is small.
        DaxLuaMemoryScope unlimited(L, false);
        try {
            // The call's own arguments and subjects, not those of a call
            // that ran the script making it.
            const DaxLuaCallScope call(L, base);
            const DaxErrorSubject::Fresh subjects;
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
    t_caller = previous_caller;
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

DaxLua::~DaxLua() {
    if (g_current == this || g_current == nullptr) {
        daxLuaReleaseBitmapFile();
        daxSetErrorLine(0);
    }
    close();
}

void DaxLua::init() {
    if (g_current != nullptr) {
        daxAssertFailed("dax2/dax_lua", 508, "lp_lua already initialized");
    }
    if (L) {
        return;
    }
    L = budget_.openState();
    if (!L) {
        daxLogMessage(1, 1, "can't create the Lua state");
        return;
    }
    lua_atpanic(L, logPanic);
    g_current = this;
    daxSetErrorLineSource(callerLine);
    daxSetErrorCallersSource(callerChain);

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
    daxLuaInstallLibrary(L, dax_config.search_path_);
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
        t_caller = nullptr;
        daxLuaReleaseBitmapFile();
    }
    budget_.closeState();
    L = nullptr;
    listedGlobals.clear();
    loaded_files_.clear();
    loaded_files_cut_ = false;
    follow_assignments_ = false;
    global_sites_.clear();
    std::string().swap(loading_text_);
}

namespace {

DaxLuaFileStamp stampOf(const struct stat& st) {
    DaxLuaFileStamp stamp;
    stamp.device = static_cast<uint64_t>(st.st_dev);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.size = static_cast<uint64_t>(st.st_size);
    stamp.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changed_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

// The open DaxLua when L is a thread of its state, else null.
DaxLua* runnerOf(lua_State* L) {
    DaxLua* lua = g_current;
    void* ud = nullptr;
    if (lua == nullptr || !lua->isOpen() || lua_getallocf(L, &ud) == nullptr || ud != &lua->budget()) {
        return nullptr;
    }
    return lua;
}

}  // namespace

std::string* daxLuaNoteLoadedFile(lua_State* L, const char* chunk, const char* path, int fd) noexcept {
    DaxLua* lua = runnerOf(L);
    if (lua == nullptr) {
        return nullptr;
    }
    struct stat st;
    const bool stamped = ::fstat(fd, &st) == 0;
    const DaxLuaFileStamp stamp = stamped ? stampOf(st) : DaxLuaFileStamp();
    std::vector<DaxLuaLoadedFile>& files = lua->loaded_files_;
    // A file loaded again as it was is read already; one changed since is
    // another text, which the state may run beside the first.
    for (const DaxLuaLoadedFile& f : files) {
        if (stamped && f.path == path && f.stamp == stamp) {
            return nullptr;
        }
    }
    if (files.size() >= kDaxLuaMaxLoadedFiles) {
        lua->loaded_files_cut_ = true;
        // Statements of a file not listed could not be told.
        lua->global_sites_.giveUp();
        return nullptr;
    }
    try {
        files.push_back(DaxLuaLoadedFile{chunk, path, stamp});
    } catch (...) {
        lua->global_sites_.giveUp();
        return nullptr;
    }
    if (!lua->follow_assignments_ || lua->global_sites_.gaveUp()) {
        return nullptr;
    }
    lua->loading_text_.clear();
    lua->loading_file_ = files.size() - 1;
    return &lua->loading_text_;
}

void daxLuaLoadedFileEnds(lua_State* L, bool compiled, bool whole) noexcept {
    DaxLua* lua = runnerOf(L);
    if (lua == nullptr) {
        return;
    }
    // Code Lua refused never runs: what it assigns does not count.
    if (compiled && !whole) {
        lua->global_sites_.giveUp();
    } else if (compiled) {
        try {
            lua->global_sites_.add(lua->loading_file_, daxLuaGlobalAssignments(lua->loading_text_));
        } catch (...) {
            lua->global_sites_.giveUp();
        }
    }
    std::string().swap(lua->loading_text_);
}

std::string DaxLua::globalAssignmentAt(const std::string& name) const {
    size_t file = 0;
    int line = 0;
    if (!follow_assignments_ || !global_sites_.only(name, file, line) || file >= loaded_files_.size()) {
        return "";
    }
    // The line is where the file's author finds it only while the file is
    // as it was loaded.
    const DaxLuaLoadedFile& loaded = loaded_files_[file];
    struct stat st;
    if (::stat(loaded.path.c_str(), &st) != 0 || !(stampOf(st) == loaded.stamp)) {
        return "";
    }
    return loaded.chunk + ":" + std::to_string(line) + ": ";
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

int DaxLua::run_script(const char* name, bool optional) { return runScript(name, optional, false); }

int DaxLua::runNamedScript(const char* name, bool optional) { return runScript(name, optional, true); }

int DaxLua::runScript(const char* name, bool optional, bool chunk_as_given) {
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
    // The program's own scripts go by their names in their data folder,
    // whatever path the program found them by.
    const char* const chunk = chunk_as_given ? name : daxLuaFileChunkName(file.path);
    DaxLuaBudget::Run run(budget_);
    const CallerScope caller;
    int rc = daxLuaLoadOpenedSource(L, file, chunk);
    budget_.collectAfterRefusal();
    if (rc != 0) {
        rc = budget_.explainMemoryError(rc, chunk);
        noteFailure(chunk);
        daxLogMessage(1, 1, "LUA ERR: %s", errorText(L));
    } else {
        daxLogMessage(2, 1, "loaded file %s", file.path);
        daxPushErrorScript(chunk);
        {
            DaxLuaMemoryScope limited(L, true);
            rc = lua_pcall(L, 0, LUA_MULTRET, 0);
        }
        budget_.collectAfterRefusal();
        if (rc != 0) {
            rc = budget_.explainMemoryError(rc, chunk);
            noteFailure(chunk);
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
                  budget_.instructionsCharged());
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
    last_error_.clear();
    DaxLuaBudget::Run run(budget_);
    const CallerScope caller;
    int rc = 0;
    {
        DaxLuaMemoryScope limited(L, true);
        rc = lua_pcall(L, 0, 0, 0);
    }
    budget_.collectAfterRefusal();
    if (rc != 0) {
        rc = budget_.explainMemoryError(rc, name);
        noteFailure(name);
        daxLogMessage(1, 1, "LUA ERR: %s", errorText(L));
        lua_pop(L, 1);
    }
    daxSetErrorLine(saved_line);
    daxSetErrorFunction(saved_function.c_str());
    daxLogMessage(4, 1, "leave runFunction_v_v(%s): rc=%d instructions=%lu", name, rc,
                  budget_.instructionsCharged());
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
