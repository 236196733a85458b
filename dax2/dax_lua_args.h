// Reading the arguments of C functions that Lua scripts call: count checks,
// typed readers for stack positions, array elements and named table fields,
// and the value checkers (Tchk_Ifc family) that validate numbers.
//
// Every failure raises a DaxException (daxRaiseError, so the message carries
// the script position and the running function); the invocation wrapper
// (daxLuaInvoke) turns it into a Lua error. The readers never raise Lua
// errors themselves and never run metamethods, so no longjmp can cross the
// C++ frame of a caller.
#pragma once

#include <cstdint>
#include <string>

#include <allegro5/allegro.h>

#include "dax2/dax_lua_where.h"

struct lua_State;

// A value checker: the integer and the floating test, and the words that
// say what it accepts, which the readers' errors put after "must be" ("the
// amount (element 2) must be from 1 to 32767, is 0 (too small)"). Checkers
// live on the stack of the reading function and are passed by reference;
// they are never deleted through this interface.
class Tchk_Ifc {
public:
    virtual bool checkInt(int32_t value) const = 0;
    virtual bool checkDouble(double value) const = 0;
    // The integers checkInt accepts: "from 1 to 32767", "0 or 1"; empty
    // when it accepts every one.
    virtual std::string range() const = 0;
    // The numbers checkDouble accepts, for a number read as it is (not cut
    // to an integer), where they differ from the integers.
    virtual std::string numberRange() const { return range(); }
    // The least and the most checkInt accepts: a value that fails below
    // or above them is told as too small or too large.
    virtual double lowest() const = 0;
    virtual double highest() const = 0;

protected:
    ~Tchk_Ifc() = default;
};

// Accepts everything.
class Tchk_none final : public Tchk_Ifc {
public:
    bool checkInt(int32_t) const override { return true; }
    bool checkDouble(double) const override { return true; }
    std::string range() const override { return ""; }
    double lowest() const override { return -2147483648.0; }
    double highest() const override { return 2147483647.0; }
};

// 0 or 1; no floating value passes, so it is used with integer readers only.
class Tchk_bool final : public Tchk_Ifc {
public:
    bool checkInt(int32_t v) const override { return v == 0 || v == 1; }
    bool checkDouble(double) const override { return false; }
    std::string range() const override { return "0 or 1"; }
    double lowest() const override { return 0; }
    double highest() const override { return 1; }
};

// The checkers of a range min .. max inclusive, as integers and as
// numbers; those below narrow what a number may be.
class Tchk_bounds : public Tchk_Ifc {
public:
    bool checkInt(int32_t v) const override { return v >= min_ && v <= max_; }
    bool checkDouble(double x) const override { return x >= min_ && x <= max_; }
    std::string range() const override;
    double lowest() const override { return min_; }
    double highest() const override { return max_; }

protected:
    Tchk_bounds(int32_t min, int32_t max) : min_(min), max_(max) {}
    ~Tchk_bounds() = default;

private:
    int32_t min_;
    int32_t max_;
};

// min .. max inclusive.
class Tchk_range final : public Tchk_bounds {
public:
    Tchk_range(int32_t min, int32_t max) : Tchk_bounds(min, max) {}
};

// 1 .. 32767; as a number, more than 0 and at most 32767.
class Tchk_gt0s final : public Tchk_bounds {
public:
    Tchk_gt0s() : Tchk_bounds(1, 32767) {}
    bool checkDouble(double x) const override { return x > 0 && x <= 32767; }
    std::string numberRange() const override { return "a number more than 0 and at most 32767"; }
};

// 0 .. 32767
class Tchk_ge0s final : public Tchk_bounds {
public:
    Tchk_ge0s() : Tchk_bounds(0, 32767) {}
};

// -32768 .. 32767
class Tchk_short final : public Tchk_bounds {
public:
    Tchk_short() : Tchk_bounds(-32768, 32767) {}
};

// 1 .. 2147483647; as a number, more than 0 and at most 2147483647.
class Tchk_gt0i final : public Tchk_bounds {
public:
    Tchk_gt0i() : Tchk_bounds(1, 2147483647) {}
    bool checkDouble(double x) const override { return x > 0 && x <= 2147483647.0; }
    std::string numberRange() const override { return "a number more than 0 and at most 2147483647"; }
};

// 0 .. 2147483647
class Tchk_ge0i final : public Tchk_bounds {
public:
    Tchk_ge0i() : Tchk_bounds(0, 2147483647) {}
};

// Converts a Lua number the way the integer readers do: truncation toward
// zero. False when the number is NaN, infinite or outside int32 after
// truncation; such a value fails every checker (never wraps).
bool daxLuaNumberToInt32(double number, int32_t& out);

// Stack indices below are Lua stack positions (1 = first argument); negative
// positions count from the top and are turned into absolute ones first.
// Element numbers are 1-based.
//
// The errors name what they are about as the author wrote it: an argument
// by its number ("argument 3"), a field by its name ("lot_size"), an
// element by its number in its table ("element 2", "element 2 of argument
// 1" where the call has several arguments), each after what it means
// where the caller gives that ("the amount (element 2)"); a nested table's
// place goes in front (daxLuaTablePlace: "output1: the amount (element 2)
// must be from 1 to 32767, is 0 (too small)"). Then what is accepted
// ("must be a number", "must be from 1 to 32767", "must have 3 elements")
// and what was given: a number as Lua writes it, a string in quotes, any
// other value by its type ("a table", "nil").

// Returns count when it equals expected; else raises
// "wrong number of parameters: %d, expected %d".
int daxLuaCheckArgCount(lua_State* L, int count, int expected);

// count must lie in min..max (max -1: no upper bound). Raises
// "check_min must not be <0: %d", "check_max must be -1 or at least
// check_min (%d): %d", "wrong number of parameters: %d, expected at least
// %d" or "wrong number of parameters: %d, expected from %d to %d". Returns
// count.
int daxLuaCheckArgRange(lua_State* L, int count, int min, int max);

// The value at index must be a table ("<table> must be a table, is ...")
// whose length (lua_objlen) lies in min..max: min < max a range ("...
// must have from 2 to 4 elements, has 5"), max -1 or below min a minimum
// ("... must have at least 1 element, has 0"), min == max an exact length
// ("... must have 3 elements, has 2"). Returns the length.
int daxLuaCheckTable(lua_State* L, int index, int min, int max);

// Integer argument ("<argument> must be a number, is ...", "<argument>
// must be <range>, is ..."); what, when given, says what it is ("menu").
// A string is converted after its bytes are charged to the running script
// (DaxLuaBudget::chargeProgramWork).
int daxLuaGetInt(lua_State* L, int index, const Tchk_Ifc& chk, const char* what = nullptr);
// String argument (a number is converted in place, as Lua does):
// "<argument> must be a string, is ...". Valid while the argument is on the
// stack.
const char* daxLuaGetString(lua_State* L, int index, const char* what = nullptr);

// Element of the table at index (which must be a table): "<element> must
// be a number, is ...", "<element> must be <range>, is ...".
int daxLuaGetTableInt(lua_State* L, int table, int element, const Tchk_Ifc& chk, const char* what = nullptr);
// String element (only real strings: the text must stay reachable from the
// table): "<element> must be a string, is ...".
const char* daxLuaGetTableString(lua_State* L, int table, int element, const char* what = nullptr);

// Named fields of the table at index. A nil field is missing: "missing
// required field <name>".
int daxLuaGetFieldInt(lua_State* L, int table, const char* name, const Tchk_Ifc& chk);
// A missing field logs "<name> not given, using default value %d" (level
// 3) and gives def unchecked; a present one is read as by
// daxLuaGetFieldInt.
int daxLuaGetFieldIntOpt(lua_State* L, int table, const char* name, const Tchk_Ifc& chk, int def);
double daxLuaGetFieldNumber(lua_State* L, int table, const char* name, const Tchk_Ifc& chk);
double daxLuaGetFieldNumberOpt(lua_State* L, int table, const char* name, const Tchk_Ifc& chk,
                               double def);
const char* daxLuaGetFieldString(lua_State* L, int table, const char* name);
// def may be null; a present field that is no string raises.
const char* daxLuaGetFieldStringOpt(lua_State* L, int table, const char* name, const char* def);

// Colour from element n of the table at index: itself a table of exactly 3
// integers r, g, b in 0..255. Returns al_map_rgb(r, g, b).
ALLEGRO_COLOR daxLuaGetColor(lua_State* L, int table, int element);

// The value at index, read as an integer that chk accepts, where the
// value is named by words of the caller's own ("game.cash"): "<words> must
// be a number, is ...", "<words> must be <range>, is ...".
int daxLuaCheckedInt(lua_State* L, int index, const Tchk_Ifc& chk, const std::string& words);

// The words an error gives for the value at index: a number as Lua writes
// it ("12", "0.5", "1e+15", "nan"), a string in quotes (its start, when
// long), "nil", "true", "false", or its type ("a table", "a function").
std::string daxLuaValueWords(lua_State* L, int index);
// A number as daxLuaValueWords writes it.
std::string daxLuaNumberWords(double number);

// --- where a value lies --------------------------------------------------------
//
// A registered function's errors about a nested table name its place
// among the arguments ("output1", "element 9 of argument 1") in front of
// the reader's own text, which names the value within that table
// ("output1: the amount (element 2) must be a number, is nil"), and, where
// the script wrote the argument as a table constructor in its call, give
// the line of the value's own field instead of the call's first line
// (daxLuaSourceLine). The readers above do both for what they read; a
// function names the values it checks itself with DaxLuaValueScope.

// While one lives, a call of a registered function runs on L with its
// arguments at stack positions 1 to arguments: the tables it pushes with
// daxLuaPushField and daxLuaPushElement are known by their place among
// them. daxLuaInvoke makes one for every call.
class DaxLuaCallScope {
public:
    DaxLuaCallScope(lua_State* L, int arguments);
    ~DaxLuaCallScope();
    DaxLuaCallScope(const DaxLuaCallScope&) = delete;
    DaxLuaCallScope& operator=(const DaxLuaCallScope&) = delete;

private:
    lua_State* L_;
    int arguments_;
    size_t slots_;
    size_t values_;
};

// Pushes table[name] or table[element] (no metamethods); a table pushed is
// known by its place from then on, while it stays at that stack position.
void daxLuaPushField(lua_State* L, int table, const char* name);
void daxLuaPushElement(lua_State* L, int table, int element);

// The place of the table at index among the call's arguments; false when
// it is not known.
bool daxLuaPlaceOf(lua_State* L, int index, DaxLuaValuePath& place);

// The words that name the table at index: "argument <index>" for an
// argument, else its place: "output1" (a field of an argument), "element 2
// of output1", "g0 of element 9 of argument 1" ("g0 of element 9" where
// the call has one argument); "a table" for one of unknown place.
std::string daxLuaTableName(lua_State* L, int index);
// The place a reader's error about the table at index names in front of
// its own text (DaxErrorSubject): daxLuaTableName for a table below an
// argument ("output1"); "" for an argument or a table of unknown place,
// whose members the text names with their table.
std::string daxLuaTablePlace(lua_State* L, int index);
// The words that name table[name] (or table[element] when name is null)
// wherever the table lies: "output1", "lot_size", "element 2 of output1",
// "element 3 of argument 1", "element 3" where the call has one argument.
std::string daxLuaMemberName(lua_State* L, int table, const char* name, int element = 0);

// While one lives, the value table[name] (or table[element], or the table
// itself when neither is given) is the one an error raised is about:
// daxLuaValueLine names its line.
class DaxLuaValueScope {
public:
    DaxLuaValueScope(lua_State* L, int table, const char* name);
    DaxLuaValueScope(lua_State* L, int table, int element);
    explicit DaxLuaValueScope(lua_State* L, int table) : DaxLuaValueScope(L, table, nullptr) {}
    ~DaxLuaValueScope();
    DaxLuaValueScope(const DaxLuaValueScope&) = delete;
    DaxLuaValueScope& operator=(const DaxLuaValueScope&) = delete;
};

// The line of the script running on L where it wrote the value of the
// innermost DaxLuaValueScope: found in the source file of the Lua function
// that made the call of the running function (daxErrorFunction), the
// chunk a raised error names. 0 when there is none or it cannot be told.
int daxLuaValueLine(lua_State* L);
