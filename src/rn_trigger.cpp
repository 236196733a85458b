// The timed script trigger and its Lua runner: post_msg, the game and map
// tables, calling the trigger function, and collecting and restoring the
// script's global data.
#include "rn_trigger.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "dax2/dax_error.h"
#include "dax2/dax_file.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_lua.h"
#include "dax2/dax_lua_args.h"
#include "dax2/dax_lua_budget.h"
#include "dax2/dax_lua_lib.h"
#include "dax2/dax_msg.h"
#include "nex/texcept.h"
#include "rn_bld_generic.h"
#include "rn_file_save.h"
#include "rn_game.h"
#include "rn_lua_loader.h"
#include "rn_map.h"

RnScriptTrigger grn_trigger;

namespace {

// The messages the running trigger run posted so far.
int g_run_messages = 0;

// The registry's key of the tables the last restore of saved globals put
// in the globals, by the global's name (weak values): a global that still
// holds one got it from the save, not from a line of the trigger's code.
char g_restored_key;

// The registry's key of the metatable callTrigger gives game: it keeps
// game.cash (its __index) and notes each assignment of it (__newindex).
char g_cash_meta_key;

// Whether the table at index has the metatable of game.cash; false also
// for one of the script's own.
bool hasCashMetatable(lua_State* L, int index) {
    if (!lua_getmetatable(L, index)) return false;
    lua_pushlightuserdata(L, &g_cash_meta_key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool ours = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return ours;
}

// Pushes the table that keeps game.cash, for the game table at index game.
// The caller has seen that game has the metatable of game.cash.
void pushCashKeeper(lua_State* L, int game) {
    lua_getmetatable(L, game);
    lua_pushstring(L, "__index");
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

// "script:line: " of the script that called the running function, or "".
std::string callerPosition(lua_State* L) {
    lua_Debug ar;
    if (lua_getstack(L, 1, &ar) == 0 || lua_getinfo(L, "Sl", &ar) == 0 || ar.currentline <= 0) return "";
    return std::string(ar.short_src) + ":" + std::to_string(ar.currentline) + ": ";
}

// post_msg (message number, text): a message without a map position.
// Within the run's share of messages, its text cut (kRnTriggerMaxMessages,
// kRnTriggerMaxMessageText).
int luaPostMsg(lua_State* L) {
    daxLuaCheckArgCount(L, lua_gettop(L), 2);
    int number = daxLuaGetInt(L, 1, Tchk_gt0i(), "number");
    const char* text = daxLuaGetString(L, 2, "text");
    if (g_run_messages >= kRnTriggerMaxMessages) {
        if (g_run_messages++ == kRnTriggerMaxMessages) {
            daxLogMessage(1, 1,
                          "%spost_msg: message %d and later ones of this run dropped: one run may post at most %d "
                          "messages",
                          callerPosition(L).c_str(), number, kRnTriggerMaxMessages);
        }
        return 0;
    }
    ++g_run_messages;
    const size_t length = std::strlen(text);
    if (length <= kRnTriggerMaxMessageText) {
        dax_msgmgr.postFromScript(number, text);
        return 0;
    }
    // One byte more than is kept, so the cut can tell a character's end.
    const std::string cut =
        rnCutAtCharacter(std::string(text, kRnTriggerMaxMessageText + 1), kRnTriggerMaxMessageText);
    daxLogMessage(1, 1, "%spost_msg: text of message %d cut from %zu to %zu bytes", callerPosition(L).c_str(),
                  number, length, cut.size());
    dax_msgmgr.postFromScript(number, cut);
    return 0;
}

// Lua calls this for an error outside any protected call; Lua would end the
// process after it returns, so it never returns.
int luaPanic(lua_State* L) {
    const char* text = lua_tostring(L, -1);
    daxRaiseError("LUA panic! %s", text ? text : "?");
}

void needStack(lua_State* L, int n) {
    if (!lua_checkstack(L, n)) daxRaiseError("LUA stack overflow while restoring global data");
}

// The global table game (created anew when the script replaced it by
// something else), pushed on the stack.
void pushGameTable(lua_State* L) {
    lua_pushstring(L, "game");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushstring(L, "game");
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
}

void setNumberField(lua_State* L, int table, const char* key, double value) {
    lua_pushstring(L, key);
    lua_pushnumber(L, value);
    lua_rawset(L, table);
}

// A Lua number that is a whole number of 32 bits.
bool asInt32(double n, int32_t& out) {
    if (!(n == std::floor(n)) || n < -2147483648.0 || n > 2147483647.0) return false;
    out = static_cast<int32_t>(n);
    return true;
}

// Collects the pairs of a table into entries, for saveGlobals. Only what
// restoreGlobals gives back is collected: a number key at the top level
// (a global has a name) is skipped, and a table met a second time (shared
// by two keys, or holding itself) is refused, since the flat list can only
// copy it, once for every reference, which grows without bound. More than
// kRnScriptMaxValues entries are refused too. The walk itself is bounded,
// since the script decides how long it takes. It comes after the run and
// spends none of the run's count: it has a count and a clock reading of its
// own, taken when the walk starts, and holds them to the values of the
// run's limits. Each pair it goes through, saved or not, counts as a table
// slot (kDaxLuaStepsPerSlot instructions) against the instruction limit,
// and every kClockSteps pairs it reads the budget's clock and stops once
// more than the time limit has passed since it began (no timer stops it
// within a step). A run and its walk may so take up to twice a run's
// limits.
//
// The values it leaves out are told of by global: one line for each global
// that holds any, naming the first of the worst kind (a value that cannot
// be saved in any form before one whose key has no saved form) and
// counting the others, led by where the trigger's code set that global
// (setAt). The first kRnScriptMaxSkipLines globals are named so; the
// values of the rest are counted in one more line.
class GlobalsCollector {
public:
    // "<file>:<line>: " of where the trigger's code set the global of a
    // name, whose value is at a stack index, or "".
    using SetAt = std::function<std::string(const std::string& name, int value)>;

    GlobalsCollector(lua_State* L, const DaxLua& lua, std::vector<RnScriptDataEntry>& out, SetAt set_at)
        : L_(L), lua_(lua), out_(out), set_at_(std::move(set_at)), start_ms_(DaxLuaBudget::now()) {}

    // A global's values left out, as one line of the log.
    struct Skipped {
        int level;  // 0: an error, 1: a warning
        std::string text;
    };
    // The lines of the globals named so far, and the values of those not.
    const std::vector<Skipped>& skippedLines() const { return lines_; }
    size_t unnamedValues() const { return unnamed_; }

    // The pairs of the table at stack index table (absolute) at depth.
    void visit(int table, int depth) {
        if (depth > kRnScriptMaxDepth) daxRaiseError("global data in LUA nested too deep: %d", depth);
        if (!tables_.insert(lua_topointer(L_, table)).second) {
            daxRaiseError("global data in LUA: table %s is referenced more than once, the globals are not saved",
                          path_.c_str());
        }
        if (!lua_checkstack(L_, 6)) daxRaiseError("LUA stack overflow while collecting global data");
        lua_pushnil(L_);
        while (lua_next(L_, table) != 0) {
            step();
            if (depth == 0) global_ = Global();
            visitPair(depth);
            if (depth == 0 && global_.count > 0) endGlobal(lua_gettop(L_) - 1);
            lua_pop(L_, 1);
        }
    }

private:
    // What the global being visited holds that is left out.
    struct Global {
        size_t count = 0;  // values left out
        int level = 2;     // the worst kind so far
        std::string text;  // its first value's words
        bool context = false;  // whether they say where in the global it is
        std::string name;  // the global's name
    };

    // Notes a value of the global being visited that is left out: level 0
    // for one that cannot be saved in any form, 1 for one whose key has no
    // saved form.
    // context, when not empty, says where in the global it is.
    void skip(int level, std::string text, const std::string& context = "") {
        ++global_.count;
        if (level < global_.level) {
            global_.level = level;
            global_.text = std::move(text);
            global_.context = !context.empty();
            if (global_.context) global_.text += ": " + context;
        }
    }

    // The line of the global whose name is at stack index key, when it
    // holds values left out.
    void endGlobal(int key) {
        if (lines_.size() >= kRnScriptMaxSkipLines) {
            unnamed_ += global_.count;
            return;
        }
        std::string text =
            (lua_type(L_, key) == LUA_TSTRING ? set_at_(global_.name, key + 1) : std::string()) + global_.text;
        if (global_.count > 1) {
            const size_t more = global_.count - 1;
            text += (global_.context ? "; " : ": ") + global_.name + " holds " +
                    std::to_string(more) + (more == 1 ? " more value that is" : " more values that are") +
                    " not saved";
        }
        lines_.push_back(Skipped{global_.level, std::move(text)});
    }

    // Counts a pair the walk went through. A table whose keys share their
    // hash makes each step of lua_next search again, so the clock is read
    // often.
    void step() {
        const DaxLuaBudget& budget = lua_.budget();
        ++steps_;
        const unsigned long limit = budget.instructionLimit();
        if (limit != 0 && steps_ > limit / kDaxLuaStepsPerSlot) {
            daxRaiseError("global data in LUA: collecting went through more than %lu values, the most a run may, the "
                          "globals are not saved",
                          limit / kDaxLuaStepsPerSlot);
        }
        const uint32_t ms = budget.timeLimit();
        if (ms != 0 && steps_ % kClockSteps == 0 && DaxLuaBudget::now() - start_ms_ > ms) {
            daxRaiseError("global data in LUA: collecting took longer than %.1f seconds, the longest a run may, the "
                          "globals are not saved",
                          ms / 1000.0);
        }
    }

    void push(RnScriptDataEntry&& e) {
        if (out_.size() >= kRnScriptMaxValues) {
            daxRaiseError("global data in LUA holds more than %d values, the globals are not saved",
                          static_cast<int>(kRnScriptMaxValues));
        }
        out_.push_back(std::move(e));
    }

    // Key at -2, value at -1; both stay on the stack.
    void visitPair(int depth) {
        int vtype = lua_type(L_, -1);
        if (vtype == LUA_TNIL || vtype == LUA_TFUNCTION || vtype == LUA_TTHREAD) return;
        if (vtype == LUA_TBOOLEAN || vtype == LUA_TUSERDATA || vtype == LUA_TLIGHTUSERDATA) return;
        const void* identity = lua_topointer(L_, -1);
        if (identity != nullptr && lua_.isListedGlobal(identity)) return;

        RnScriptDataEntry e;
        int ktype = lua_type(L_, -2);
        if (ktype == LUA_TNUMBER) {
            // lua_tonumber leaves the key as it is (lua_tostring would turn
            // it into a string and break the traversal).
            double k = lua_tonumber(L_, -2);
            if (depth == 0) global_.name = "[" + keyNumber(k) + "]";
            if (!asInt32(k, e.int_key_)) {
                char text[96];
                std::snprintf(text, sizeof text, "global data: key %g is no 32-bit integer, not saved", k);
                skip(1, text, path_.empty() ? "" : "in " + path_);
                return;
            }
            if (depth == 0) {
                skip(1, "global data: global [" + std::to_string(e.int_key_) + "] has a number for a name, not saved");
                return;
            }
            e.key_kind_ = kRnScriptKeyInt;
        } else if (ktype == LUA_TSTRING) {
            size_t len = 0;
            const char* k = lua_tolstring(L_, -2, &len);
            std::string key(k, len);
            if (depth == 0 && (key.empty() || key[0] == '_' || key == "game" || key == "map")) return;
            if (depth == 0) global_.name = key;
            if (len > RnScriptDataEntry::kMaxStringLength) {
                skip(0, "global data: name " + (path_.empty() ? key : path_ + "." + key) + " is longer than " +
                            std::to_string(RnScriptDataEntry::kMaxStringLength) + " characters, not saved");
                return;
            }
            e.key_kind_ = kRnScriptKeyString;
            e.str_key_ = std::move(key);
        } else {
            return;
        }

        if (vtype == LUA_TNUMBER) {
            double n = lua_tonumber(L_, -1);
            if (asInt32(n, e.int_value_)) {
                e.value_kind_ = kRnScriptInteger;
            } else {
                e.value_kind_ = kRnScriptNumber;
                e.num_value_ = n;
            }
            push(std::move(e));
        } else if (vtype == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(L_, -1, &len);
            if (len > RnScriptDataEntry::kMaxStringLength) {
                skip(0, "global data: text of " + valueName(e) + " is longer than " +
                            std::to_string(RnScriptDataEntry::kMaxStringLength) + " characters, not saved");
                return;
            }
            e.value_kind_ = kRnScriptString;
            e.str_value_.assign(s, len);
            push(std::move(e));
        } else if (vtype == LUA_TTABLE) {
            e.value_kind_ = kRnScriptTableStart;
            push(RnScriptDataEntry(e));
            const size_t outer = path_.size();
            if (depth > 0 && e.key_kind_ == kRnScriptKeyString) path_ += '.';
            path_ += keyText(e);
            visit(lua_gettop(L_), depth + 1);
            path_.resize(outer);
            e.value_kind_ = kRnScriptTableEnd;
            push(std::move(e));
        }
    }

    static std::string keyText(const RnScriptDataEntry& e) {
        return e.key_kind_ == kRnScriptKeyInt ? "[" + std::to_string(e.int_key_) + "]" : e.str_key_;
    }
    // A number key as %g writes it.
    static std::string keyNumber(double k) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", k);
        return text;
    }
    // The value of the pair e in the table being visited, by its keys from
    // the global down: "last_note", "notes[3]", "chronicle.last".
    std::string valueName(const RnScriptDataEntry& e) const {
        if (path_.empty()) return keyText(e);
        return path_ + (e.key_kind_ == kRnScriptKeyString ? "." : "") + keyText(e);
    }

    lua_State* L_;
    const DaxLua& lua_;
    std::vector<RnScriptDataEntry>& out_;
    SetAt set_at_;
    std::unordered_set<const void*> tables_;  // every table visited
    std::string path_;                        // the keys to the table being visited
    Global global_;                           // the global being visited
    std::vector<Skipped> lines_;              // the globals named that hold values left out
    size_t unnamed_ = 0;                      // values left out of the globals not named
    unsigned long steps_ = 0;                 // pairs gone through
    uint32_t start_ms_;                       // when the walk began
    // Pairs between two readings of the clock: a reading of the thread's
    // processor time costs about as much as 20 to 40 steps of lua_next.
    static constexpr unsigned long kClockSteps = 64;
};

// The "gd:" trace of collected global data.
void logGlobals(const std::vector<RnScriptDataEntry>& data) {
    int open = 0;
    for (const RnScriptDataEntry& e : data) {
        if (e.value_kind_ == kRnScriptTableEnd) {
            if (open > 0) --open;
            continue;
        }
        std::string line = "gd: ";
        line.append(static_cast<size_t>(open), ' ');
        char buf[64];
        if (e.key_kind_ == kRnScriptKeyInt) {
            std::snprintf(buf, sizeof(buf), "[%d]=", e.int_key_);
            line += buf;
        } else {
            if (open > 0) line += '.';
            line += e.str_key_ + "=";
        }
        switch (e.value_kind_) {
            case kRnScriptNumber:
                std::snprintf(buf, sizeof(buf), "%lf", e.num_value_);
                line += buf;
                break;
            case kRnScriptInteger:
                line += std::to_string(e.int_value_);
                break;
            case kRnScriptString:
                line += "'" + e.str_value_ + "'";
                break;
            case kRnScriptTableStart:
                line += "table";
                ++open;
                break;
            default:
                break;
        }
        daxLogMessage(3, 16, "%s", line.c_str());
    }
}

// Restores entries into the table on top of the stack, from data[pos] until
// an end entry (consumed) or the end of data.
void fillTable(lua_State* L, const std::vector<RnScriptDataEntry>& data, size_t& pos, int depth) {
    if (depth > kRnScriptMaxDepth) daxRaiseError("global data in LUA nested too deep: %d", depth);
    const int table = lua_gettop(L);
    const std::string indent(static_cast<size_t>(depth), ' ');
    while (pos < data.size()) {
        const RnScriptDataEntry& e = data[pos++];
        if (e.value_kind_ == kRnScriptTableEnd) return;
        needStack(L, 3);
        std::string key;
        if (e.key_kind_ == kRnScriptKeyInt) {
            lua_pushinteger(L, e.int_key_);
            key = "[" + std::to_string(e.int_key_) + "]=";
        } else if (e.key_kind_ == kRnScriptKeyString) {
            lua_pushlstring(L, e.str_key_.data(), e.str_key_.size());
            key = "." + e.str_key_ + "=";
        } else {
            daxRaiseError("invalid key type: %d", e.key_kind_);
        }
        switch (e.value_kind_) {
            case kRnScriptNumber:
                lua_pushnumber(L, e.num_value_);
                daxLogMessage(3, 16, "%s%s%lf", indent.c_str(), key.c_str(), e.num_value_);
                break;
            case kRnScriptInteger:
                lua_pushinteger(L, e.int_value_);
                daxLogMessage(3, 16, "%s%s%d", indent.c_str(), key.c_str(), e.int_value_);
                break;
            case kRnScriptString:
                lua_pushlstring(L, e.str_value_.data(), e.str_value_.size());
                daxLogMessage(3, 16, "%s%s'%s'", indent.c_str(), key.c_str(), e.str_value_.c_str());
                break;
            case kRnScriptTableStart:
                lua_newtable(L);
                daxLogMessage(3, 16, "%s%stable", indent.c_str(), key.c_str());
                fillTable(L, data, pos, depth + 1);
                break;
            default:
                daxRaiseError("unsupported type found: %d", e.value_kind_);
        }
        lua_rawset(L, table);
    }
}

// The error text of anything a trigger run may throw.
template <class Fn>
bool guarded(Fn fn, std::string& error) {
    try {
        fn();
        return true;
    } catch (const DaxException& e) {
        error = e.what();
    } catch (const nex::tExceptBase& e) {
        error = e.text();
    } catch (const std::exception& e) {
        error = e.what();
    }
    return false;
}

}  // namespace

// --- RnTriggerLua -----------------------------------------------------------

void RnTriggerLua::registerFunctions() {
    rnOpenLuaState(*this, "start the trigger");
    followGlobalAssignments();
    registerLoggedFunction("post_msg", luaPostMsg);
    lua_atpanic(L, luaPanic);
    budget().setInstructionLimit(kRnTriggerMaxInstructions);
    budget().setTimeLimit(kRnTriggerMaxMilliseconds);
}

int RnTriggerLua::loadFile(const char* file_name) {
    DAX_ASSERT(L != nullptr);
    const int top = lua_gettop(L);
    lua_pushstring(L, "game");
    lua_newtable(L);
    lua_rawset(L, LUA_GLOBALSINDEX);
    lua_pushstring(L, "map");
    lua_newtable(L);
    setNumberField(L, lua_gettop(L), "size", grn_map.size());
    lua_rawset(L, LUA_GLOBALSINDEX);
    if (lua_gettop(L) != top) daxRaiseError("stack not consistent");
    g_run_messages = 0;
    return run_script(file_name, true);
}

int RnTriggerLua::callTrigger(const char* function_name, DaxGameTime t) {
    DAX_ASSERT(L != nullptr);
    const int top = lua_gettop(L);
    const double cash_given = grn_game.money_;
    cash_set_ = CashSet();
    {
        RnLuaStackGuard guard(L);
        pushGameTable(L);
        const int game = lua_gettop(L);
        setNumberField(L, game, "population", grn_game.population_);
        setNumberField(L, game, "time", t.value());
        // game.cash lives in the metatable's table, not in game itself, so
        // that each assignment of it reaches __newindex, which notes its
        // line; a metatable the script gave game stays, and cash with it.
        if (lua_getmetatable(L, game) == 0) {
            lua_createtable(L, 0, 2);
            lua_pushstring(L, "__index");
            lua_newtable(L);
            lua_rawset(L, -3);
            lua_pushstring(L, "__newindex");
            lua_pushlightuserdata(L, this);
            lua_pushcclosure(L, cashAssigned, 1);
            lua_rawset(L, -3);
            lua_pushlightuserdata(L, &g_cash_meta_key);
            lua_pushvalue(L, -2);
            lua_rawset(L, LUA_REGISTRYINDEX);
            lua_setmetatable(L, game);
        } else {
            lua_pop(L, 1);
        }
        if (hasCashMetatable(L, game)) {
            lua_pushstring(L, "cash");
            lua_pushnil(L);
            lua_rawset(L, game);
            pushCashKeeper(L, game);
            setNumberField(L, lua_gettop(L), "cash", cash_given);
            lua_pop(L, 1);
        } else {
            setNumberField(L, game, "cash", cash_given);
        }
        lua_pop(L, 1);
        if (lua_gettop(L) != top) daxRaiseError("stack not consistent");
    }

    g_run_messages = 0;
    int rc = runFunction_v_v(function_name);
    if (rc != 0) return rc;

    RnLuaStackGuard guard(L);
    pushGameTable(L);
    const int game = lua_gettop(L);
    // Only a cash the script changed is taken back and checked: the money may
    // well be 0 or below when the script leaves it alone. One set in game
    // itself (rawset, or under a metatable of the script's) has no line.
    lua_pushstring(L, "cash");
    lua_rawget(L, game);
    bool kept = false;
    if (lua_isnil(L, -1) && hasCashMetatable(L, game)) {
        lua_pop(L, 1);
        pushCashKeeper(L, game);
        lua_pushstring(L, "cash");
        lua_rawget(L, -2);
        kept = true;
    }
    const int cash = lua_gettop(L);
    const bool unchanged = lua_type(L, cash) == LUA_TNUMBER && lua_tonumber(L, cash) == cash_given;
    if (!unchanged) {
        std::optional<DaxErrorPlace> place;
        if (kept && cash_set_.line > 0) place.emplace(cash_set_.chunk, cash_set_.line, cash_set_.callers);
        grn_game.money_ = daxLuaCheckedInt(L, cash, Tchk_gt0i(), "game.cash");
    }
    return 0;
}

void RnTriggerLua::noteCashSet(lua_State* thread) noexcept {
    try {
        CashSet set;
        if (daxLuaPositionAt(thread, 1, set.chunk, set.line, set.callers)) {
            cash_set_ = std::move(set);
        } else {
            cash_set_ = CashSet();
        }
    } catch (...) {
        // Without room for the line the run's error names none.
        cash_set_ = CashSet();
    }
}

int RnTriggerLua::cashAssigned(lua_State* L) {
    // (game, key, value): game.cash goes to the keeper, anything else into
    // game itself, as without the metatable. Nothing of C++ lives while
    // the Lua calls may raise.
    lua_settop(L, 3);
    if (lua_type(L, 2) == LUA_TSTRING && std::strcmp(lua_tostring(L, 2), "cash") == 0) {
        pushCashKeeper(L, 1);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_rawset(L, -3);
        static_cast<RnTriggerLua*>(lua_touserdata(L, lua_upvalueindex(1)))->noteCashSet(L);
        return 0;
    }
    lua_rawset(L, 1);
    return 0;
}

bool RnTriggerLua::definesFunction(const char* name) {
    DAX_ASSERT(L != nullptr);
    lua_pushstring(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
    const bool defined = lua_isfunction(L, -1);
    lua_pop(L, 1);
    return defined;
}

void RnTriggerLua::saveGlobals(std::vector<RnScriptDataEntry>& out, std::string* unsaved) {
    DAX_ASSERT(L != nullptr);
    if (unsaved != nullptr) unsaved->clear();
    std::vector<RnScriptDataEntry> data;
    {
        RnLuaStackGuard guard(L);
        GlobalsCollector collector(L, *this, data,
                                   [this](const std::string& name, int value) { return globalSetAt(name, value); });
        collector.visit(LUA_GLOBALSINDEX, 0);
        for (const GlobalsCollector::Skipped& line : collector.skippedLines()) {
            if (line.level == 0 && unsaved != nullptr && unsaved->empty()) {
                *unsaved = line.text;
                continue;
            }
            daxLogMessage(line.level, line.level == 0 ? 0 : 1, "%s", line.text.c_str());
        }
        if (collector.unnamedValues() > 0) {
            daxLogMessage(1, 1, "global data: %zu more values not saved, not named one by one",
                          collector.unnamedValues());
        }
    }
    if (dax_config.logEnabled(3, 1)) logGlobals(data);
    out.swap(data);
}

std::string RnTriggerLua::globalSetAt(const std::string& name, int value) {
    // The value came from the save when it is the table restored.
    lua_pushlightuserdata(L, &g_restored_key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool restored = false;
    if (lua_istable(L, -1)) {
        lua_pushlstring(L, name.data(), name.size());
        lua_rawget(L, -2);
        restored = lua_rawequal(L, -1, value) != 0;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (restored) return "";
    // Only a line that must have set it: the one statement of the code
    // that assigns it, where the code has no other way to set globals.
    return globalAssignmentAt(name);
}

void RnTriggerLua::restoreGlobals(const std::vector<RnScriptDataEntry>& data) {
    DAX_ASSERT(L != nullptr);
    RnLuaStackGuard guard(L);
    daxLogMessage(2, 16, "restore global data for script: %d entries", static_cast<int>(data.size()));
    // The tables restored, by their globals' names, held weakly: a global
    // that still holds its table was not set by the trigger's code.
    needStack(L, 4);
    lua_pushlightuserdata(L, &g_restored_key);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, &g_restored_key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const int restored = lua_gettop(L);
    size_t pos = 0;
    while (pos < data.size()) {
        const RnScriptDataEntry& e = data[pos++];
        if (e.key_kind_ != kRnScriptKeyString) daxRaiseError("non-string key is not allowed for global index");
        needStack(L, 5);
        const char* name = e.str_key_.c_str();
        lua_pushlstring(L, e.str_key_.data(), e.str_key_.size());
        switch (e.value_kind_) {
            case kRnScriptNumber:
                lua_pushnumber(L, e.num_value_);
                daxLogMessage(3, 16, "%s=%lf", name, e.num_value_);
                break;
            case kRnScriptInteger:
                lua_pushinteger(L, e.int_value_);
                daxLogMessage(3, 16, "%s=%d", name, e.int_value_);
                break;
            case kRnScriptString:
                lua_pushlstring(L, e.str_value_.data(), e.str_value_.size());
                daxLogMessage(3, 16, "%s='%s'", name, e.str_value_.c_str());
                break;
            case kRnScriptTableStart:
                lua_newtable(L);
                daxLogMessage(3, 1, "%s=table", name);
                fillTable(L, data, pos, 1);
                lua_pushvalue(L, -2);
                lua_pushvalue(L, -2);
                lua_rawset(L, restored);
                break;
            default:
                daxRaiseError("unsupported type found: %d", e.value_kind_);
        }
        lua_rawset(L, LUA_GLOBALSINDEX);
    }
    daxLogMessage(3, 16, "restore completed");
}

// --- RnScriptTrigger --------------------------------------------------------

RnScriptTrigger::~RnScriptTrigger() {
    if (runner_) runner_->close();
}

void RnScriptTrigger::define(const std::string& script_file, const std::string& function_name,
                             uint32_t period_hours) {
    script_file_ = script_file;
    function_name_ = function_name;
    period_ = period_hours;
    function_missing_ = false;
    defined_at_.clear();
}

int RnScriptTrigger::loadScript() {
    load_error_.clear();
    if (period_ == 0 || runner_) return 0;
    // The runner reads a missing script as an empty one; the trigger then
    // has no function to call.
    DaxWorldFile file;
    const DaxWorldFileResult found = daxOpenWorldFile(script_file_.c_str(), file);
    if (found == DaxWorldFileResult::kOpened) ::close(file.fd);
    script_missing_ = found == DaxWorldFileResult::kMissing;
    if (script_missing_) {
        daxLogMessage(2, 16, "trigger script %s not found, trigger %s does not run", script_file_.c_str(),
                      function_name_.c_str());
    }
    // One Lua state at a time: while a loader's state is still open the
    // runner refuses to open its own (logged below) instead of ending the
    // program.
    auto runner = std::make_unique<RnTriggerLua>();
    int rc = -1;
    std::string error;
    bool ok = guarded(
        [&] {
            runner->registerFunctions();
            rc = runner->loadFile(script_file_.c_str());
        },
        error);
    if (!ok || rc != 0) {
        if (!ok) daxLogMessage(1, 1, "%s", error.c_str());
        daxLogMessage(1, 1, "error loading script %s", script_file_.c_str());
        load_error_ = ok ? runner->lastError() : error;
        // A runner whose script failed would keep the one Lua state open and
        // make the next loadScript report success; drop it.
        runner->close();
        return rc != 0 ? rc : -1;
    }
    runner_ = std::move(runner);
    // Said once, where the trigger is defined: the function does not come
    // later, since nothing of the script runs but the function.
    function_missing_ = !script_missing_ && !runner_->definesFunction(function_name_.c_str());
    if (function_missing_) {
        daxLogMessage(0, 1, "%s%sLUA function %s not found" ": %s does not define it, the trigger does not run",
                      defined_at_.c_str(), defined_at_.empty() ? "" : " ", function_name_.c_str(),
                      script_file_.c_str());
    }
    return 0;
}

DaxGameTime RnScriptTrigger::run(DaxGameTime t) {
    if (period_ == 0) return kRnNoWakeTime;
    const DaxGameTime next(t.value() + period_ * DaxGameTime::kPerHour);
    run_error_.clear();
    save_error_.clear();
    // Said once, when the map set the trigger or the script loaded: a
    // function that the script does not define is no failure of each run.
    if ((script_missing_ || function_missing_) && runner_) return next;
    std::string error;
    bool ran = false;
    bool ok = guarded(
        [&] {
            if (!runner_) daxRaiseError("no LUA runner for trigger definition");
            if (restore_pending_) {
                // Cleared first: data that cannot be restored must not stop
                // every later run.
                restore_pending_ = false;
                runner_->restoreGlobals(data_);
            }
            daxLogMessage(2, 16, "trigger starting at %04d/%02d/%02d-%02d:%02d", t.year(), t.month(),
                          t.dayOfMonth(), t.hour(), t.minute());
            ran = true;
            // The runner logged why its call failed.
            if (runner_->callTrigger(function_name_.c_str(), t) != 0) {
                run_error_ = runner_->lastError();
                if (run_error_.empty()) {
                    // The function went after the script loaded (or the
                    // trigger was defined anew): said this once.
                    run_error_ = script_file_ + ": the trigger's function " + function_name_ + " is not defined";
                    function_missing_ = true;
                }
            }
            daxLogMessage(2, 16, "trigger ending");
        },
        error);
    if (!ok) {
        // The money stays as it was (a script error in the run was logged
        // by the runner), and the trigger runs again next period.
        daxLogMessage(0, 0, "trigger %s failed: %s", function_name_.c_str(), error.c_str());
        run_error_ = error;
    }
    if (ran) {
        // The script's state keeps what a run changed, failed or not, and
        // the next run goes on from there: the saved globals follow it, so
        // that a game saved and loaded goes on as one played on. Globals
        // that cannot be collected leave those of the last collection;
        // globals of which a value cannot be saved are saved without it,
        // and the run failed all the same: a game saved now and loaded
        // would not go on as this one.
        std::string unsaved;
        if (!guarded([&] { runner_->saveGlobals(data_, &unsaved); }, save_error_)) {
            daxLogMessage(0, 0, "trigger %s failed: %s", function_name_.c_str(), save_error_.c_str());
        } else if (!unsaved.empty()) {
            save_error_ = unsaved;
            daxLogMessage(0, 0, "trigger %s failed: %s", function_name_.c_str(), save_error_.c_str());
        }
        if (run_error_.empty()) run_error_ = save_error_;
    }
    return next;
}

void RnScriptTrigger::reset() {
    script_file_.clear();
    function_name_.clear();
    period_ = 0;
    data_.clear();
    restore_pending_ = false;
    script_missing_ = false;
    function_missing_ = false;
    defined_at_.clear();
    load_error_.clear();
    run_error_.clear();
    save_error_.clear();
    if (runner_) {
        runner_->close();
        runner_.reset();
    }
}

void RnGame::setTrigger(const std::string& script_file, const std::string& function_name, uint32_t period_hours,
                        uint32_t first_after_hours) {
    grn_trigger.define(script_file, function_name, period_hours);
    updateQueue().schedule(DaxGameTime(first_after_hours * DaxGameTime::kPerHour),
                                    RnScriptTrigger::jobId());
}

DaxGameTime rnRunScriptJob(const RnObjectID& job, DaxGameTime t) {
    if (job == RnScriptTrigger::jobId()) return grn_trigger.run(t);
    daxLogMessage(1, 1, "unknown script job [%hd:%hd,%d] dropped", job.kind_, job.type_idx_, job.bld_idx_);
    return kRnNoWakeTime;
}
