#include "dax2/dax_lua_lib.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "dax2/dax_lua_budget.h"
#include "dax2/dax_lua_pattern.h"
#include "dax2/dax_lua_source.h"

// Everything here is called by Lua and raises Lua errors (longjmp): the
// frames hold only plain values.

namespace {

// Steps gathered before they are charged to the run.
constexpr unsigned long kChargeStep = 4096;

// What library work costs in instructions, measured against a plain Lua
// loop: a table slot read or written through Lua's API (about 20 ns), a
// comparison of table.sort with the moves around it (about 45 ns), and
// math.randomseed, whose C library seeding takes about a microsecond.
// Work on each character (case mapping, parsing, quoting) costs one per
// byte; copying and comparing one per kDaxLuaBytesPerStep bytes.
constexpr unsigned long kStepsPerSlot = kDaxLuaStepsPerSlot;
constexpr unsigned long kStepsPerComparison = 8;
constexpr unsigned long kStepsPerSeeding = 256;

// Work a loop does, charged in batches.
struct Charge {
    lua_State* L;
    unsigned long pending;

    void add(unsigned long steps) {
        pending += steps;
        if (pending >= kChargeStep) flush();
    }
    void flush() {
        const unsigned long steps = pending;
        pending = 0;
        if (steps != 0) DaxLuaBudget::chargeWork(L, steps);
    }
};

// The steps of reading len bytes: at least one, for the call itself.
unsigned long bytesSteps(size_t len) { return 1 + static_cast<unsigned long>(len / kDaxLuaBytesPerStep); }

void chargeBytes(lua_State* L, size_t len) { DaxLuaBudget::chargeWork(L, bytesSteps(len)); }

// The steps of working on each of len characters.
void chargeChars(lua_State* L, size_t len) { DaxLuaBudget::chargeWork(L, 1 + static_cast<unsigned long>(len)); }

// The bytes the state holds.
size_t stateBytes(lua_State* L) {
    return (static_cast<size_t>(lua_gc(L, LUA_GCCOUNT, 0)) << 10) + static_cast<size_t>(lua_gc(L, LUA_GCCOUNTB, 0));
}

// A position of Lua's string functions (negative: from the end), 0 for
// positions before the start.
ptrdiff_t relativePosition(lua_Integer pos, size_t len) {
    if (pos < 0) pos += static_cast<lua_Integer>(len) + 1;
    return pos >= 0 ? static_cast<ptrdiff_t>(pos) : 0;
}

// Lua's 64-bit integer of a number as Lua's own conversion gives it on this
// machine, for what string.format and math.randomseed print or take: the
// number truncated toward zero, and the smallest integer for NaN and for
// numbers beyond 64 bits (without the undefined behaviour of a C++ cast).
lua_Integer machineInteger(lua_Number n) {
    if (!(n >= -9223372036854775808.0 && n < 9223372036854775808.0)) {
        return std::numeric_limits<lua_Integer>::min();
    }
    return static_cast<lua_Integer>(n);
}

// An unsigned integer of a number, for string.format's unsigned items: the
// integer's bits for a number below 2^63, and the bits of the number less
// 2^63 with the top bit flipped above it, as Lua's own conversion gives
// them on this machine (so 2^64 and beyond, and NaN, give what it gives).
unsigned long long machineUnsigned(lua_Number n) {
    constexpr lua_Number kTop = 9223372036854775808.0;  // 2^63
    if (!(n >= kTop)) return static_cast<unsigned long long>(machineInteger(n));
    return static_cast<unsigned long long>(machineInteger(n - kTop)) ^ (1ULL << 63);
}

// An int of a number as string.format's %c takes it: the smallest int for
// a number outside int's range, as Lua's own conversion gives it here.
int machineInt(lua_Number n) {
    if (!(n > -2147483649.0 && n < 2147483648.0)) return std::numeric_limits<int>::min();
    return static_cast<int>(n);
}

int clampToInt(lua_Integer n) {
    if (n < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    if (n > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(n);
}

int tableLength(lua_State* L, int index) {
    luaL_checktype(L, index, LUA_TTABLE);
    return static_cast<int>(lua_objlen(L, index));
}

// --- base -------------------------------------------------------------------

// The most calls of an xpcall message handler that fails in turn: Lua 5.1
// calls the handler again for an error inside it until its C stack is
// used up (about 200 calls), then gives "error in error handling".
constexpr int kMaxHandlerCalls = 180;

// What a protected call of the library does once it returns with status:
// a run past its limit goes no further (the error of the limit goes on as
// it was raised), and a refused allocation's garbage is collected before
// the script goes on.
void afterProtectedCall(lua_State* L, int status) {
    DaxLuaBudget::stopPastLimit(L, status);
    DaxLuaBudget::collectCaughtRefusal(L);
    DaxLuaBudget::chargeWork(L, 0);
}

// pcall (f, ...): Lua 5.1's, with the slot of its status taken before the
// call (Lua's own pushes it after f's results, one slot past the stack it
// was given when they fill it), and a refused allocation's garbage
// collected before the script goes on (f's slot holds the error by then).
int luaPcall(lua_State* L) {
    luaL_checkany(L, 1);
    lua_pushboolean(L, 1);
    lua_insert(L, 1);
    const int status = lua_pcall(L, lua_gettop(L) - 2, LUA_MULTRET, 0);
    if (status != 0) {
        DaxLuaBudget::collectCaughtRefusal(L);
        lua_pushboolean(L, 0);
        lua_replace(L, 1);
    }
    return lua_gettop(L);
}

// xpcall (f, handler): calls f unprotected from nothing but itself, and
// the handler after the call has returned, as ordinary counted code.
int luaXpcall(lua_State* L) {
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    // [f, handler, status, f]: the status's slot is taken before f's
    // results may fill the stack.
    lua_pushboolean(L, 1);
    lua_pushvalue(L, 1);
    int status = lua_pcall(L, 0, LUA_MULTRET, 0);
    if (status == 0) {
        DaxLuaBudget::chargeWork(L, 0);
        return lua_gettop(L) - 2;
    }
    // f is done with: what it holds is garbage to the collection (a
    // coroutine.wrap function, the coroutine it failed in).
    lua_pushnil(L);
    lua_replace(L, 1);
    // Neither the handler nor the caller runs on past a limit.
    afterProtectedCall(L, status);
    // Memory errors reach no handler in Lua 5.1; a handler's error is
    // handed to the handler again.
    for (int calls = 0; status == LUA_ERRRUN; ++calls) {
        if (!lua_isfunction(L, 2) || calls == kMaxHandlerCalls) {
            lua_pop(L, 1);
            lua_pushliteral(L, "error in error handling");
            break;
        }
        lua_pushvalue(L, 2);
        lua_insert(L, -2);
        status = lua_pcall(L, 1, 1, 0);
        afterProtectedCall(L, status);
    }
    lua_pushboolean(L, 0);
    lua_replace(L, 3);
    return 2;
}

int luaError(lua_State* L) {
    const int level = daxLuaOptIntArg(L, 2, 1);
    lua_settop(L, 1);
    if (lua_isstring(L, 1) && level > 0) {
        size_t len = 0;
        lua_tolstring(L, 1, &len);
        chargeBytes(L, len);
        luaL_where(L, level);
        lua_pushvalue(L, 1);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

int luaTonumber(lua_State* L) {
    const int base = daxLuaOptIntArg(L, 2, 10);
    if (lua_type(L, 1) == LUA_TSTRING) {
        chargeChars(L, lua_objlen(L, 1));
    }
    if (base == 10) {
        luaL_checkany(L, 1);
        if (lua_isnumber(L, 1)) {
            lua_pushnumber(L, lua_tonumber(L, 1));
            return 1;
        }
    } else {
        const char* s = luaL_checkstring(L, 1);
        luaL_argcheck(L, 2 <= base && base <= 36, 2, "base out of range");
        char* end = nullptr;
        const unsigned long n = std::strtoul(s, &end, base);
        if (end != s) {
            while (std::isspace(static_cast<unsigned char>(*end))) ++end;
            if (*end == '\0') {
                lua_pushnumber(L, static_cast<lua_Number>(n));
                return 1;
            }
        }
    }
    lua_pushnil(L);
    return 1;
}

int luaUnpack(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const int first = daxLuaOptIntArg(L, 2, 1);
    const int last = lua_isnoneornil(L, 3) ? static_cast<int>(lua_objlen(L, 1)) : daxLuaIntArg(L, 3);
    if (first > last) return 0;
    // Counted in 64 bits: the widest range of ints holds 2^32 values.
    const lua_Integer n = static_cast<lua_Integer>(last) - first + 1;
    if (n >= std::numeric_limits<int>::max() || !lua_checkstack(L, static_cast<int>(n))) {
        return luaL_error(L, "too many results to unpack");
    }
    DaxLuaBudget::chargeWork(L, kStepsPerSlot * static_cast<unsigned long>(n));
    for (lua_Integer i = first; i <= last; ++i) lua_rawgeti(L, 1, static_cast<int>(i));
    return static_cast<int>(n);
}

int luaSelect(lua_State* L) {
    const int n = lua_gettop(L);
    if (lua_type(L, 1) == LUA_TSTRING && *lua_tostring(L, 1) == '#') {
        lua_pushinteger(L, n - 1);
        return 1;
    }
    int i = daxLuaIntArg(L, 1);
    if (i < 0) {
        i = n + i;
    } else if (i > n) {
        i = n;
    }
    luaL_argcheck(L, 1 <= i, 1, "index out of range");
    DaxLuaBudget::chargeWork(L, static_cast<unsigned long>(n - i));
    return n - i;
}

int luaCollectgarbage(lua_State* L) {
    static const char* const options[] = {"stop", "restart", "collect", "count", "step", "setpause", "setstepmul",
                                          nullptr};
    const int option = luaL_checkoption(L, 1, "collect", options);
    const int arg = daxLuaOptIntArg(L, 2, 0);
    switch (option) {
        case 0:  // stop: the collector keeps the state within its memory limit
            lua_pushnumber(L, 0);
            return 1;
        case 1:
            lua_pushnumber(L, lua_gc(L, LUA_GCRESTART, 0));
            return 1;
        case 2:
            chargeBytes(L, stateBytes(L));
            lua_pushnumber(L, lua_gc(L, LUA_GCCOLLECT, 0));
            return 1;
        case 3:
            lua_pushnumber(L, static_cast<lua_Number>(stateBytes(L)) / 1024);
            return 1;
        case 4: {
            // A step does about twice its size in work, and a whole cycle
            // at most (always one near the memory limit, where the step
            // multiplier is 0, and for a negative size).
            const int stepmul = lua_gc(L, LUA_GCSETSTEPMUL, 200);
            lua_gc(L, LUA_GCSETSTEPMUL, stepmul);
            const size_t held = stateBytes(L);
            size_t work = 2 * ((static_cast<size_t>(arg > 0 ? arg : 0) + 1) << 10);
            if (stepmul == 0 || arg < 0 || work > held) work = held;
            chargeBytes(L, work);
            lua_pushboolean(L, lua_gc(L, LUA_GCSTEP, arg));
            return 1;
        }
        default: {  // setpause, setstepmul: answer the value in force
            const int what = option == 5 ? LUA_GCSETPAUSE : LUA_GCSETSTEPMUL;
            const int now = lua_gc(L, what, 200);
            lua_gc(L, what, now);
            lua_pushnumber(L, now);
            return 1;
        }
    }
}

// Writes up to len bytes of text for print, as many as the line begun may
// (all without a budget).
void writePrinted(DaxLuaBudget* budget, const char* text, size_t len) {
    const size_t take = budget ? budget->takePrintBytes(len) : len;
    std::fwrite(text, 1, take, stdout);
}

// print as Lua's own: the values as the global tostring gives them, each
// up to its first NUL, written one by one as they come (those before a
// value tostring fails on are out before the error), between tabs, and the
// line's end; within the lines and bytes the state's scripts may print (a
// line past its bytes is cut).
int luaPrint(lua_State* L) {
    const int n = lua_gettop(L);
    lua_getglobal(L, "tostring");
    DaxLuaBudget* budget = DaxLuaBudget::open();
    bool writing = false;
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        const char* text = lua_tostring(L, -1);
        if (text == nullptr) {
            return luaL_error(L, LUA_QL("tostring") " must return a string to " LUA_QL("print"));
        }
        const size_t len = std::strlen(text);
        chargeBytes(L, len);
        if (i == 1) {
            writing = budget == nullptr || budget->beginPrintLine(L);
        } else if (writing) {
            writePrinted(budget, "\t", 1);
        }
        if (writing) {
            writePrinted(budget, text, len);
        }
        lua_pop(L, 1);
    }
    if (n == 0) {
        writing = budget == nullptr || budget->beginPrintLine(L);
    }
    if (writing) {
        // A line cut at the bound still ends.
        if (budget) budget->takePrintBytes(1);
        std::fputc('\n', stdout);
    }
    return 0;
}

// --- coroutines -------------------------------------------------------------

const char* const kCoStatus[] = {"running", "suspended", "normal", "dead"};

int coStatus(lua_State* L, lua_State* co) {
    if (L == co) return 0;
    switch (lua_status(co)) {
        case LUA_YIELD:
            return 1;
        case 0: {
            lua_Debug ar;
            if (lua_getstack(co, 0, &ar) > 0) return 2;  // it resumed another one
            return lua_gettop(co) == 0 ? 3 : 1;
        }
        default:
            return 3;  // it failed
    }
}

// Resumes co with the top narg values of L; the number of results moved
// to L, or -1 with the error message on top and the coroutine's status in
// failed (0 when it could not be resumed).
int resume(lua_State* L, lua_State* co, int narg, int& failed) {
    failed = 0;
    const int status = coStatus(L, co);
    if (!lua_checkstack(co, narg)) luaL_error(L, "too many arguments to resume");
    if (status != 1) {
        lua_pushfstring(L, "cannot resume %s coroutine", kCoStatus[status]);
        return -1;
    }
    lua_xmove(L, co, narg);
    lua_setlevel(L, co);
    lua_State* previous = DaxLuaBudget::enterCoroutine(co);
    const int rc = lua_resume(co, narg);
    if (DaxLuaBudget::leaveCoroutine(co, previous)) {
        // What co ran since its last count took the run past its limit:
        // the resumer stops here, whatever co gave back.
        DaxLuaBudget::chargeWork(L, 0);
    }
    if (rc == 0 || rc == LUA_YIELD) {
        DaxLuaBudget::chargeWork(L, 0);
        const int nres = lua_gettop(co);
        if (!lua_checkstack(L, nres + 1)) luaL_error(L, "too many results to resume");
        lua_xmove(co, L, nres);
        return nres;
    }
    // A coroutine stopped at the run's limit stops its resumer too, with
    // the error it was stopped with.
    lua_xmove(co, L, 1);
    DaxLuaBudget::stopPastLimit(L, rc);
    DaxLuaBudget::chargeWork(L, 0);
    failed = rc;
    return -1;
}

int luaCoResume(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co, 1, "coroutine expected");
    int failed = 0;
    const int r = resume(L, co, lua_gettop(L) - 1, failed);
    if (r < 0) {
        if (failed != 0) {
            // The coroutine is dead: what its stack holds is garbage to the
            // collection once this call no longer holds it either.
            lua_pushnil(L);
            lua_replace(L, 1);
            DaxLuaBudget::collectCaughtRefusal(L);
        }
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2;
    }
    lua_pushboolean(L, 1);
    lua_insert(L, -(r + 1));
    return r + 1;
}

int wrapped(lua_State* L) {
    lua_State* co = lua_tothread(L, lua_upvalueindex(1));
    int failed = 0;
    const int r = resume(L, co, lua_gettop(L), failed);
    if (r < 0) {
        // The error goes on through the caller: a refused allocation names
        // the limit, as a run's error does.
        if (failed == LUA_ERRMEM) {
            DaxLuaBudget::explainCoroutineMemoryError(L, failed);
        } else if (lua_isstring(L, -1)) {
            luaL_where(L, 1);
            lua_insert(L, -2);
            lua_concat(L, 2);
        }
        lua_error(L);
    }
    return r;
}

int luaCoWrap(lua_State* L) {
    lua_State* co = lua_newthread(L);
    luaL_argcheck(L, lua_isfunction(L, 1) && !lua_iscfunction(L, 1), 1, "Lua function expected");
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    lua_pushcclosure(L, wrapped, 1);
    return 1;
}

// --- string -----------------------------------------------------------------

int luaByte(lua_State* L) {
    size_t len = 0;
    const char* s = luaL_checklstring(L, 1, &len);
    ptrdiff_t first = relativePosition(daxLuaOptIntegerArg(L, 2, 1), len);
    ptrdiff_t last = relativePosition(daxLuaOptIntegerArg(L, 3, first), len);
    if (first <= 0) first = 1;
    if (static_cast<size_t>(last) > len) last = static_cast<ptrdiff_t>(len);
    if (first > last) return 0;
    const int n = static_cast<int>(last - first + 1);
    if (first + n <= last) luaL_error(L, "string slice too long");
    luaL_checkstack(L, n, "string slice too long");
    DaxLuaBudget::chargeWork(L, static_cast<unsigned long>(n));
    for (int i = 0; i < n; ++i) lua_pushinteger(L, static_cast<unsigned char>(s[first + i - 1]));
    return n;
}

int luaChar(lua_State* L) {
    const int n = lua_gettop(L);
    DaxLuaBudget::chargeWork(L, kStepsPerSlot * static_cast<unsigned long>(n));
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 1; i <= n; ++i) {
        const lua_Integer c = daxLuaIntegerArg(L, i);
        luaL_argcheck(L, static_cast<unsigned char>(c) == c, i, "invalid value");
        luaL_addchar(&b, static_cast<char>(static_cast<unsigned char>(c)));
    }
    luaL_pushresult(&b);
    return 1;
}

// lower, upper (by how) and reverse (how null).
int mapString(lua_State* L, int (*how)(int)) {
    size_t len = 0;
    const char* s = luaL_checklstring(L, 1, &len);
    chargeChars(L, len);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(how ? s[i] : s[len - 1 - i]);
        luaL_addchar(&b, static_cast<char>(how ? how(c) : c));
    }
    luaL_pushresult(&b);
    return 1;
}

int luaLower(lua_State* L) { return mapString(L, [](int c) { return std::tolower(c); }); }
int luaUpper(lua_State* L) { return mapString(L, [](int c) { return std::toupper(c); }); }
int luaReverse(lua_State* L) { return mapString(L, nullptr); }

int luaSub(lua_State* L) {
    size_t len = 0;
    const char* s = luaL_checklstring(L, 1, &len);
    ptrdiff_t first = relativePosition(daxLuaIntegerArg(L, 2), len);
    ptrdiff_t last = relativePosition(daxLuaOptIntegerArg(L, 3, -1), len);
    if (first < 1) first = 1;
    if (last > static_cast<ptrdiff_t>(len)) last = static_cast<ptrdiff_t>(len);
    if (first <= last) {
        // A piece that is a string already is found, not copied, but
        // compared all the same.
        const size_t n = static_cast<size_t>(last - first + 1);
        chargeBytes(L, n);
        lua_pushlstring(L, s + first - 1, n);
    } else {
        lua_pushliteral(L, "");
    }
    return 1;
}

const char* const kFormatFlags = "-+ #0";
// A format item as sprintf takes it: '%', flags, two digits of width, '.',
// two of precision, the length modifier of integers and the conversion.
constexpr size_t kMaxFormat = 5 + 1 + 2 + 1 + 2 + sizeof(LUA_INTFRMLEN) + 2;
// The longest text of one item that is not a string as it is.
constexpr size_t kMaxItem = 512;

void addQuoted(lua_State* L, luaL_Buffer* b, int arg) {
    size_t len = 0;
    const char* s = luaL_checklstring(L, arg, &len);
    chargeChars(L, len);
    luaL_addchar(b, '"');
    for (size_t i = 0; i < len; ++i) {
        switch (s[i]) {
            case '"':
            case '\\':
            case '\n':
                luaL_addchar(b, '\\');
                luaL_addchar(b, s[i]);
                break;
            case '\r':
                luaL_addlstring(b, "\\r", 2);
                break;
            case '\0':
                luaL_addlstring(b, "\\000", 4);
                break;
            default:
                luaL_addchar(b, s[i]);
                break;
        }
    }
    luaL_addchar(b, '"');
}

// Copies the item at p (after its '%') into form as "%<flags><width>
// <precision><conversion>"; returns the conversion's place.
const char* scanFormat(lua_State* L, const char* p, char* form) {
    const char* start = p;
    while (*p != '\0' && std::strchr(kFormatFlags, *p) != nullptr) ++p;
    if (static_cast<size_t>(p - start) >= std::strlen(kFormatFlags) + 1) {
        luaL_error(L, "invalid format (repeated flags)");
    }
    if (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (*p == '.') {
        ++p;
        if (std::isdigit(static_cast<unsigned char>(*p))) ++p;
        if (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    }
    if (std::isdigit(static_cast<unsigned char>(*p))) luaL_error(L, "invalid format (width or precision too long)");
    const size_t n = static_cast<size_t>(p - start) + 1;
    form[0] = '%';
    std::memcpy(form + 1, start, n);
    form[n + 1] = '\0';
    return p;
}

// Puts the length modifier of Lua's integers before form's conversion.
void addIntLength(char* form) {
    const size_t len = std::strlen(form);
    const char conversion = form[len - 1];
    std::strcpy(form + len - 1, LUA_INTFRMLEN);
    const size_t at = std::strlen(form);
    form[at] = conversion;
    form[at + 1] = '\0';
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
int luaFormat(lua_State* L) {
    const int top = lua_gettop(L);
    int arg = 1;
    size_t len = 0;
    const char* f = luaL_checklstring(L, arg, &len);
    const char* end = f + len;
    chargeBytes(L, len);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (f < end) {
        if (*f != '%') {
            luaL_addchar(&b, *f++);
            continue;
        }
        if (*++f == '%') {
            luaL_addchar(&b, *f++);
            continue;
        }
        char form[kMaxFormat];
        char item[kMaxItem];
        if (++arg > top) luaL_argerror(L, arg, "no value");
        f = scanFormat(L, f, form);
        switch (*f++) {
            case 'c':
                std::snprintf(item, sizeof(item), form, machineInt(daxLuaNumberArg(L, arg)));
                break;
            case 'd':
            case 'i':
                addIntLength(form);
                std::snprintf(item, sizeof(item), form,
                              static_cast<LUA_INTFRM_T>(machineInteger(daxLuaNumberArg(L, arg))));
                break;
            case 'o':
            case 'u':
            case 'x':
            case 'X':
                addIntLength(form);
                std::snprintf(item, sizeof(item), form,
                              static_cast<unsigned LUA_INTFRM_T>(machineUnsigned(daxLuaNumberArg(L, arg))));
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'g':
            case 'G':
                std::snprintf(item, sizeof(item), form, static_cast<double>(daxLuaNumberArg(L, arg)));
                break;
            case 'q':
                addQuoted(L, &b, arg);
                continue;
            case 's': {
                size_t slen = 0;
                const char* s = luaL_checklstring(L, arg, &slen);
                chargeBytes(L, slen);
                if (std::strchr(form, '.') == nullptr && slen >= 100) {
                    // Too long to format, and nothing to cut: as it is.
                    lua_pushvalue(L, arg);
                    luaL_addvalue(&b);
                    continue;
                }
                std::snprintf(item, sizeof(item), form, s);
                break;
            }
            default:
                return luaL_error(L, "invalid option " LUA_QL("%%%c") " to " LUA_QL("format"), *(f - 1));
        }
        luaL_addlstring(&b, item, std::strlen(item));
    }
    luaL_pushresult(&b);
    return 1;
}
#pragma GCC diagnostic pop

// --- table ------------------------------------------------------------------

int luaConcat(lua_State* L) {
    size_t lsep = 0;
    const char* sep = luaL_optlstring(L, 2, "", &lsep);
    luaL_checktype(L, 1, LUA_TTABLE);
    int i = daxLuaOptIntArg(L, 3, 1);
    const int last = lua_isnoneornil(L, 4) ? static_cast<int>(lua_objlen(L, 1)) : daxLuaIntArg(L, 4);
    Charge charge = {L, 0};
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (; i <= last; ++i) {
        lua_rawgeti(L, 1, i);
        if (!lua_isstring(L, -1)) {
            luaL_error(L, "invalid value (%s) at index %d in table for " LUA_QL("concat"), luaL_typename(L, -1), i);
        }
        charge.add(kStepsPerSlot + bytesSteps(lua_objlen(L, -1) + lsep));
        luaL_addvalue(&b);
        if (i == last) break;  // and never past the largest int
        luaL_addlstring(&b, sep, lsep);
    }
    charge.flush();
    luaL_pushresult(&b);
    return 1;
}

int luaInsert(lua_State* L) {
    int e = tableLength(L, 1) + 1;  // the first free slot
    int pos = 0;
    switch (lua_gettop(L)) {
        case 2:
            pos = e;
            break;
        case 3: {
            pos = daxLuaIntArg(L, 2);
            if (pos > e) e = pos;
            if (e > pos) {
                DaxLuaBudget::chargeWork(L, 2 * kStepsPerSlot * static_cast<unsigned long>(static_cast<long long>(e) - pos));
            }
            for (int i = e; i > pos; --i) {
                lua_rawgeti(L, 1, i - 1);
                lua_rawseti(L, 1, i);
            }
            break;
        }
        default:
            return luaL_error(L, "wrong number of arguments to " LUA_QL("insert"));
    }
    lua_rawseti(L, 1, pos);
    return 0;
}

int luaRemove(lua_State* L) {
    const int e = tableLength(L, 1);
    int pos = daxLuaOptIntArg(L, 2, e);
    if (!(1 <= pos && pos <= e)) return 0;
    DaxLuaBudget::chargeWork(L, 2 * kStepsPerSlot * static_cast<unsigned long>(e - pos + 1));
    lua_rawgeti(L, 1, pos);
    for (; pos < e; ++pos) {
        lua_rawgeti(L, 1, pos + 1);
        lua_rawseti(L, 1, pos);
    }
    lua_pushnil(L);
    lua_rawseti(L, 1, e);
    return 1;
}

int luaMaxn(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_Number max = 0;
    Charge charge = {L, 0};
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        charge.add(kStepsPerSlot);
        lua_pop(L, 1);
        if (lua_type(L, -1) == LUA_TNUMBER) {
            const lua_Number v = lua_tonumber(L, -1);
            if (v > max) max = v;
        }
    }
    charge.flush();
    lua_pushnumber(L, max);
    return 1;
}

int luaForeachi(lua_State* L) {
    const int n = tableLength(L, 1);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    for (int i = 1; i <= n; ++i) {
        DaxLuaBudget::chargeWork(L, kStepsPerSlot);
        lua_pushvalue(L, 2);
        lua_pushinteger(L, i);
        lua_rawgeti(L, 1, i);
        lua_call(L, 2, 1);
        if (!lua_isnil(L, -1)) return 1;
        lua_pop(L, 1);
    }
    return 0;
}

int luaForeach(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        DaxLuaBudget::chargeWork(L, kStepsPerSlot);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, -3);
        lua_pushvalue(L, -3);
        lua_call(L, 2, 1);
        if (!lua_isnil(L, -1)) return 1;
        lua_pop(L, 2);
    }
    return 0;
}

// A sort under way: whether it has an order function (argument 2), and
// the work of its comparisons, charged in batches: a comparison of two
// numbers takes less time than a call of the budget.
struct Sort {
    bool ordered;
    Charge charge;
};

// The bytes a comparison by '<' may read of a string, or kNotAString.
constexpr size_t kNotAString = ~size_t(0);

// Whether the value at a sorts before the one at b: by the order function
// or by '<'. Each comparison is charged, a comparison of two strings by the
// bytes it may read, as the strings are read once it has brought them into
// the cache. '<' compares two values of one type only (or raises), so two
// strings where a is one. A comparison of two numbers takes about as long
// as a call of the API, so the partition's pivot is looked at once for all
// its comparisons: pivot_bytes is what it may read of the pivot, the value
// at a where pivot_first, else at b (kNotAString: no string, or no pivot
// when unknown).
bool sortsBefore(lua_State* L, Sort& sort, int a, int b, bool unknown = true, size_t pivot_bytes = kNotAString,
                 bool pivot_first = false) {
    if (sort.ordered) {
        sort.charge.add(kStepsPerComparison);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, a - 1);
        lua_pushvalue(L, b - 2);
        lua_call(L, 2, 1);
        const bool before = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return before;
    }
    const bool before = lua_lessthan(L, a, b) != 0;
    unsigned long steps = kStepsPerComparison;
    if (unknown ? lua_type(L, a) == LUA_TSTRING : pivot_bytes != kNotAString) {
        const size_t la = !unknown && pivot_first ? pivot_bytes : lua_objlen(L, a);
        const size_t lb = !unknown && !pivot_first ? pivot_bytes : lua_objlen(L, b);
        steps += bytesSteps(la < lb ? la : lb);
    }
    sort.charge.add(steps);
    return before;
}

void setBoth(lua_State* L, int i, int j) {
    lua_rawseti(L, 1, i);
    lua_rawseti(L, 1, j);
}

// Lua 5.1's quicksort of t[lo .. up] (t at index 1), the same comparisons
// in the same order, so that an order function sees what it would see
// there.
void sortRange(lua_State* L, Sort& sort, int lo, int up) {
    while (lo < up) {
        // Sort t[lo], t[middle] and t[up].
        lua_rawgeti(L, 1, lo);
        lua_rawgeti(L, 1, up);
        if (sortsBefore(L, sort, -1, -2)) {
            setBoth(L, lo, up);
        } else {
            lua_pop(L, 2);
        }
        if (up - lo == 1) break;
        int i = (lo + up) / 2;
        lua_rawgeti(L, 1, i);
        lua_rawgeti(L, 1, lo);
        if (sortsBefore(L, sort, -2, -1)) {
            setBoth(L, i, lo);
        } else {
            lua_pop(L, 1);
            lua_rawgeti(L, 1, up);
            if (sortsBefore(L, sort, -1, -2)) {
                setBoth(L, i, up);
            } else {
                lua_pop(L, 2);
            }
        }
        if (up - lo == 2) break;
        // The middle one is the pivot, kept at up - 1.
        lua_rawgeti(L, 1, i);
        lua_pushvalue(L, -1);
        lua_rawgeti(L, 1, up - 1);
        setBoth(L, i, up - 1);
        const size_t pivot = !sort.ordered && lua_type(L, -1) == LUA_TSTRING ? lua_objlen(L, -1) : kNotAString;
        i = lo;
        int j = up - 1;
        for (;;) {
            while (lua_rawgeti(L, 1, ++i), sortsBefore(L, sort, -1, -2, false, pivot, false)) {
                if (i > up) luaL_error(L, "invalid order function for sorting");
                lua_pop(L, 1);
            }
            while (lua_rawgeti(L, 1, --j), sortsBefore(L, sort, -3, -1, false, pivot, true)) {
                if (j < lo) luaL_error(L, "invalid order function for sorting");
                lua_pop(L, 1);
            }
            if (j < i) {
                lua_pop(L, 3);
                break;
            }
            setBoth(L, i, j);
        }
        lua_rawgeti(L, 1, up - 1);
        lua_rawgeti(L, 1, i);
        setBoth(L, up - 1, i);
        // The smaller part by recursion, the larger one in this loop.
        if (i - lo < up - i) {
            j = lo;
            i = i - 1;
            lo = i + 2;
        } else {
            j = i + 1;
            i = up;
            up = j - 2;
        }
        sortRange(L, sort, j, i);
    }
}

int luaSort(lua_State* L) {
    const int n = tableLength(L, 1);
    luaL_checkstack(L, 40, "");
    if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_settop(L, 2);
    Sort sort = {!lua_isnil(L, 2), {L, 0}};
    sortRange(L, sort, 1, n);
    sort.charge.flush();
    return 0;
}

// --- math -------------------------------------------------------------------

int luaRandomseed(lua_State* L) {
    DaxLuaBudget::chargeWork(L, kStepsPerSeeding);
    // The seed's low bits, as Lua 5.1 takes them.
    std::srand(static_cast<unsigned int>(machineInteger(daxLuaNumberArg(L, 1))));
    return 0;
}

// Lua's own math function (upvalue 1), called after the strings it is
// given are charged for their conversion to numbers: math.max of thousands
// of long numeric strings would otherwise parse them all in one call.
int chargedMathFunction(lua_State* L) {
    const int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i) {
        if (lua_type(L, i) == LUA_TSTRING) chargeChars(L, lua_objlen(L, i));
    }
    // It takes its arguments from this call's stack and has no upvalues
    // of its own.
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

// Wraps every C function of the math library in chargedMathFunction.
void chargeMathConversions(lua_State* L) {
    lua_getfield(L, LUA_GLOBALSINDEX, LUA_MATHLIBNAME);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    const int math = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, math) != 0) {
        if (lua_iscfunction(L, -1)) {
            lua_pushcclosure(L, chargedMathFunction, 1);
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, math);  // an existing key: lua_next goes on
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

// A library function world scripts get as ours: in library lib (null: the
// globals), name becomes fn, or goes when fn is null; an entry marked
// where_present is set only where Lua has the function. string.gfind, Lua
// 5.1's old name of string.gmatch, is the same function (kAliases).
struct Replacement {
    const char* lib;
    const char* name;
    lua_CFunction fn;
    bool where_present;
};

const Replacement kReplacements[] = {
    {nullptr, "pcall", luaPcall, false},
    {nullptr, "xpcall", luaXpcall, false},
    {nullptr, "error", luaError, false},
    {nullptr, "tonumber", luaTonumber, false},
    {nullptr, "unpack", luaUnpack, false},
    {nullptr, "select", luaSelect, false},
    {nullptr, "collectgarbage", luaCollectgarbage, false},
    {nullptr, "print", luaPrint, false},
    {nullptr, "loadstring", daxLuaLoadString, false},
    {nullptr, "load", daxLuaLoad, false},
    {nullptr, "loadfile", daxLuaLoadFile, false},
    {nullptr, "newproxy", nullptr, false},
    {LUA_COLIBNAME, "resume", luaCoResume, false},
    {LUA_COLIBNAME, "wrap", luaCoWrap, false},
    {LUA_STRLIBNAME, "byte", luaByte, false},
    {LUA_STRLIBNAME, "char", luaChar, false},
    {LUA_STRLIBNAME, "format", luaFormat, false},
    {LUA_STRLIBNAME, "lower", luaLower, false},
    {LUA_STRLIBNAME, "upper", luaUpper, false},
    {LUA_STRLIBNAME, "reverse", luaReverse, false},
    {LUA_STRLIBNAME, "sub", luaSub, false},
    {LUA_STRLIBNAME, "find", daxLuaFind, false},
    {LUA_STRLIBNAME, "match", daxLuaMatch, false},
    {LUA_STRLIBNAME, "gmatch", daxLuaGmatch, false},
    {LUA_STRLIBNAME, "gsub", daxLuaGsub, false},
    {LUA_STRLIBNAME, "rep", daxLuaRep, false},
    {LUA_TABLIBNAME, "concat", luaConcat, false},
    {LUA_TABLIBNAME, "insert", luaInsert, false},
    {LUA_TABLIBNAME, "remove", luaRemove, false},
    {LUA_TABLIBNAME, "maxn", luaMaxn, false},
    {LUA_TABLIBNAME, "foreach", luaForeach, false},
    {LUA_TABLIBNAME, "foreachi", luaForeachi, false},
    {LUA_TABLIBNAME, "sort", luaSort, false},
    {LUA_MATHLIBNAME, "randomseed", luaRandomseed, false},
};

// Names that stay one function with another of their library, as Lua 5.1
// opens them (string.gfind == string.gmatch): where Lua has the name, it
// gets the other's replacement.
const struct {
    const char* lib;
    const char* name;
    const char* same_as;
} kAliases[] = {
    {LUA_STRLIBNAME, "gfind", "gmatch"},
};

}  // namespace

lua_Number daxLuaNumberArg(lua_State* L, int arg) {
    if (lua_type(L, arg) == LUA_TSTRING) chargeChars(L, lua_objlen(L, arg));
    return luaL_checknumber(L, arg);
}

lua_Integer daxLuaToInteger(lua_Number n) {
    if (n != n) return 0;
    if (n >= 9223372036854775808.0) return std::numeric_limits<lua_Integer>::max();
    if (n < -9223372036854775808.0) return std::numeric_limits<lua_Integer>::min();
    return static_cast<lua_Integer>(n);
}

lua_Integer daxLuaIntegerArg(lua_State* L, int arg) { return daxLuaToInteger(daxLuaNumberArg(L, arg)); }

lua_Integer daxLuaOptIntegerArg(lua_State* L, int arg, lua_Integer def) {
    return lua_isnoneornil(L, arg) ? def : daxLuaIntegerArg(L, arg);
}

int daxLuaIntArg(lua_State* L, int arg) { return clampToInt(daxLuaIntegerArg(L, arg)); }

int daxLuaOptIntArg(lua_State* L, int arg, int def) { return lua_isnoneornil(L, arg) ? def : daxLuaIntArg(L, arg); }

void daxLuaInstallLibrary(lua_State* L, const std::vector<std::string>& dirs) {
    const int top = lua_gettop(L);
    daxLuaRestrictLoading(L, dirs);
    chargeMathConversions(L);
    for (const Replacement& r : kReplacements) {
        if (r.lib == nullptr) {
            lua_pushvalue(L, LUA_GLOBALSINDEX);
        } else {
            lua_getfield(L, LUA_GLOBALSINDEX, r.lib);
        }
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        if (r.where_present) {
            lua_getfield(L, -1, r.name);
            const bool present = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (!present) {
                lua_pop(L, 1);
                continue;
            }
        }
        if (r.fn != nullptr) {
            lua_pushcfunction(L, r.fn);
        } else {
            lua_pushnil(L);
        }
        lua_setfield(L, -2, r.name);
        lua_pop(L, 1);
    }
    for (const auto& a : kAliases) {
        lua_getfield(L, LUA_GLOBALSINDEX, a.lib);
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, a.name);
            const bool present = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (present) {
                lua_getfield(L, -1, a.same_as);
                lua_setfield(L, -2, a.name);
            }
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
}
