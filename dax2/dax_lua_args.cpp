#include "dax2/dax_lua_args.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

extern "C" {
#include <lua.h>
}

#include "dax2/dax_error.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_lua_budget.h"

namespace {

// A table pushed by daxLuaPushField or daxLuaPushElement, known by its
// place while the same table stays at its stack position.
struct Slot {
    lua_State* L;
    int index;
    const void* table;
    DaxLuaValuePath place;
};

// The value an error is about (DaxLuaValueScope): table[name],
// table[element], or the table itself.
struct Value {
    lua_State* L;
    int table;
    const char* name;
    int element;
};

// The registered function's call now running (DaxLuaCallScope), the
// tables it pushed and the values it reads; those of the calls it runs
// within lie before slots_from and values_from.
thread_local lua_State* t_call = nullptr;
thread_local int t_arguments = 0;
thread_local std::vector<Slot> t_slots;
thread_local size_t t_slots_from = 0;
thread_local std::vector<Value> t_values;
thread_local size_t t_values_from = 0;

// Relative (negative) stack positions become absolute ones, so that pushing
// a key does not move the table and messages name a stable position.
int absIndex(lua_State* L, int index) {
    if (index < 0 && index > LUA_REGISTRYINDEX) {
        return lua_gettop(L) + index + 1;
    }
    return index;
}

// Whether the registered function running on L was called with one
// argument: its members are named without it.
bool onlyArgument(lua_State* L) { return L == t_call && t_arguments == 1; }

// The place of the table at index; outside a call (a caller of the program
// reading a stack of its own) an index is taken as an argument's. False
// for a table of unknown place within a call.
bool placeOrArgument(lua_State* L, int index, DaxLuaValuePath& place) {
    if (daxLuaPlaceOf(L, index, place)) return true;
    if (L == t_call) return false;
    place = DaxLuaValuePath{index, {}};
    return true;
}

// The words a reader's text names table[name] or table[element] by, with
// daxLuaTablePlace in front: a field by its name, an element by its number
// and, for an argument of several or a table of unknown place, its table;
// after what it means, where what is given.
std::string memberWords(lua_State* L, int table, const char* name, int element, const char* what) {
    std::string words;
    if (name != nullptr) {
        words = name;
    } else {
        words = "element " + std::to_string(element);
        DaxLuaValuePath place;
        if (!placeOrArgument(L, table, place)) {
            words += " of a table";
        } else if (place.keys.empty() && !(onlyArgument(L) && place.argument == 1)) {
            words += " of argument " + std::to_string(place.argument);
        }
    }
    return what != nullptr ? std::string(what) + " (" + words + ")" : words;
}

// The words for argument index.
std::string argumentWords(int index, const char* what) {
    const std::string words = "argument " + std::to_string(index);
    return what != nullptr ? std::string(what) + " (" + words + ")" : words;
}

void requireTable(lua_State* L, int table) {
    if (!lua_istable(L, table)) {
        const DaxLuaValueScope at(L, table);
        daxRaiseError("%s must be a table, is %s", daxLuaTableName(L, table).c_str(),
                      daxLuaValueWords(L, table).c_str());
    }
}

// "<words> must be <accepted>, is <value>", and whether the value lies
// below or above all that is accepted: as it is cut to an integer, unless
// it was read as a number.
[[noreturn]] void notAccepted(const std::string& words, const std::string& accepted, double value,
                              const Tchk_Ifc& chk, bool as_number = false) {
    const double cut = as_number ? value : std::trunc(value);
    const char* side = cut < chk.lowest() ? " (too small)" : cut > chk.highest() ? " (too large)" : "";
    daxRaiseError("%s must be %s, is %s%s", words.c_str(), accepted.c_str(), daxLuaNumberWords(value).c_str(), side);
}

// The range words of an integer checker: the int32 range for one that
// accepts every integer.
std::string integerRange(const Tchk_Ifc& chk) {
    const std::string range = chk.range();
    return range.empty() ? "from -2147483648 to 2147483647" : range;
}

// Pushes table[key] without metamethods (a metamethod could raise a Lua
// error through our frames).
void pushField(lua_State* L, int table, const char* name) {
    lua_pushstring(L, name);
    lua_rawget(L, table);
}

void pushElement(lua_State* L, int table, int element) {
    lua_pushinteger(L, element);
    lua_rawget(L, table);
}

// After table[key] was pushed: the stack positions from the top on hold
// nothing known any more, and a table pushed is known by its place.
void notePushed(lua_State* L, int table, DaxLuaKey key) {
    const int top = lua_gettop(L);
    t_slots.erase(std::remove_if(t_slots.begin() + static_cast<std::ptrdiff_t>(t_slots_from), t_slots.end(),
                                 [L, top](const Slot& s) { return s.L == L && s.index >= top; }),
                  t_slots.end());
    DaxLuaValuePath place;
    if (lua_istable(L, top) && daxLuaPlaceOf(L, table, place)) {
        place.keys.push_back(std::move(key));
        t_slots.push_back(Slot{L, top, lua_topointer(L, top), std::move(place)});
    }
}

// Reads the number on top of the stack as an integer into value: false
// when chk refuses it (notAccepted says why). The caller has tested that
// it is a number; the value stays on the stack.
bool topIntAccepted(lua_State* L, const Tchk_Ifc& chk, int32_t& value) {
    return daxLuaNumberToInt32(lua_tonumber(L, -1), value) && chk.checkInt(value);
}

}  // namespace

std::string Tchk_bounds::range() const {
    return "from " + std::to_string(min_) + " to " + std::to_string(max_);
}

std::string daxLuaNumberWords(double number) {
    if (std::isnan(number)) return "nan";
    if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
    char buf[64];
    // Whole numbers in full while they are exact, else as Lua prints them.
    if (number == std::trunc(number) && std::fabs(number) < 1e15) {
        std::snprintf(buf, sizeof(buf), "%.0f", number);
    } else {
        std::snprintf(buf, sizeof(buf), "%.14g", number);
    }
    return buf;
}

std::string daxLuaValueWords(lua_State* L, int index) {
    switch (lua_type(L, index)) {
    case LUA_TNIL: return "nil";
    case LUA_TBOOLEAN: return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TNUMBER: return daxLuaNumberWords(lua_tonumber(L, index));
    case LUA_TSTRING: {
        // Its start, on one line: a text of a line of the log at most.
        constexpr size_t kShown = 40;
        size_t size = 0;
        const char* text = lua_tolstring(L, index, &size);
        std::string words = "\"";
        for (size_t i = 0; i < size && i < kShown; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '"' || c == '\\') {
                words += '\\';
                words += static_cast<char>(c);
            } else if (c == '\n') {
                words += "\\n";
            } else if (c < 0x20 || c == 0x7f) {
                char esc[8];
                std::snprintf(esc, sizeof(esc), "\\%d", c);
                words += esc;
            } else {
                words += static_cast<char>(c);
            }
        }
        return words + (size > kShown ? "...\"" : "\"");
    }
    case LUA_TTABLE: return "a table";
    case LUA_TFUNCTION: return "a function";
    case LUA_TTHREAD: return "a coroutine";
    case LUA_TUSERDATA:
    case LUA_TLIGHTUSERDATA: return "a userdata";
    default: return "no value";
    }
}

bool daxLuaNumberToInt32(double number, int32_t& out) {
    if (!std::isfinite(number)) {
        return false;
    }
    double t = std::trunc(number);
    if (t < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
        t > static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return false;
    }
    out = static_cast<int32_t>(t);
    return true;
}

int daxLuaCheckArgCount(lua_State*, int count, int expected) {
    if (count != expected) {
        daxRaiseError("wrong number of parameters: %d, expected %d", count, expected);
    }
    return count;
}

int daxLuaCheckArgRange(lua_State*, int count, int min, int max) {
    if (min < 0) {
        daxRaiseError("check_min must not be <0: %d", min);
    }
    if (max < min && max != -1) {
        daxRaiseError("check_max must be -1 or at least check_min (%d): %d", min, max);
    }
    if (count < min) {
        daxRaiseError("wrong number of parameters: %d, expected at least %d", count, min);
    }
    if (max >= min && count > max) {
        daxRaiseError("wrong number of parameters: %d, expected from %d to %d", count, min, max);
    }
    return count;
}

int daxLuaCheckTable(lua_State* L, int index, int min, int max) {
    index = absIndex(L, index);
    if (min < 0) {
        daxRaiseError("check_min must not be <0: %d", min);
    }
    if (max < min && max != -1) {
        daxRaiseError("check_max must be -1 or at least check_min (%d): %d", min, max);
    }
    requireTable(L, index);
    size_t raw = lua_objlen(L, index);
    int len = raw > static_cast<size_t>(std::numeric_limits<int>::max())
                  ? std::numeric_limits<int>::max()
                  : static_cast<int>(raw);
    const bool fits = min < max ? len >= min && len <= max : max < min ? len >= min : len == min;
    if (!fits) {
        const DaxLuaValueScope at(L, index);
        const std::string table = daxLuaTableName(L, index);
        const auto elements = [](int n) { return std::to_string(n) + (n == 1 ? " element" : " elements"); };
        if (min < max) {
            daxRaiseError("%s must have from %d to %s, has %d", table.c_str(), min, elements(max).c_str(), len);
        }
        if (max < min) daxRaiseError("%s must have at least %s, has %d", table.c_str(), elements(min).c_str(), len);
        daxRaiseError("%s must have %s, has %d", table.c_str(), elements(min).c_str(), len);
    }
    return len;
}

int daxLuaGetInt(lua_State* L, int index, const Tchk_Ifc& chk, const char* what) {
    index = absIndex(L, index);
    if (lua_type(L, index) == LUA_TSTRING) {
        // Converting a string works on each of its bytes.
        DaxLuaBudget::chargeProgramWork(L, 1 + static_cast<unsigned long>(lua_objlen(L, index)));
    }
    if (!lua_isnumber(L, index)) {
        daxRaiseError("%s must be a number, is %s", argumentWords(index, what).c_str(),
                      daxLuaValueWords(L, index).c_str());
    }
    int32_t v = 0;
    lua_pushvalue(L, index);
    if (!topIntAccepted(L, chk, v)) {
        notAccepted(argumentWords(index, what), integerRange(chk), lua_tonumber(L, -1), chk);
    }
    lua_pop(L, 1);
    return v;
}

const char* daxLuaGetString(lua_State* L, int index, const char* what) {
    index = absIndex(L, index);
    if (!lua_isstring(L, index)) {
        daxRaiseError("%s must be a string, is %s", argumentWords(index, what).c_str(),
                      daxLuaValueWords(L, index).c_str());
    }
    return lua_tostring(L, index);
}

int daxLuaGetTableInt(lua_State* L, int table, int element, const Tchk_Ifc& chk, const char* what) {
    table = absIndex(L, table);
    requireTable(L, table);
    const DaxLuaValueScope at(L, table, element);
    pushElement(L, table, element);
    int32_t v = 0;
    if (lua_type(L, -1) != LUA_TNUMBER) {
        const DaxErrorSubject place(daxLuaTablePlace(L, table));
        daxRaiseError("%s must be a number, is %s", memberWords(L, table, nullptr, element, what).c_str(),
                      daxLuaValueWords(L, -1).c_str());
    }
    if (!topIntAccepted(L, chk, v)) {
        const DaxErrorSubject place(daxLuaTablePlace(L, table));
        notAccepted(memberWords(L, table, nullptr, element, what), integerRange(chk), lua_tonumber(L, -1), chk);
    }
    lua_pop(L, 1);
    return v;
}

const char* daxLuaGetTableString(lua_State* L, int table, int element, const char* what) {
    table = absIndex(L, table);
    requireTable(L, table);
    const DaxLuaValueScope at(L, table, element);
    pushElement(L, table, element);
    if (lua_type(L, -1) != LUA_TSTRING) {
        const DaxErrorSubject place(daxLuaTablePlace(L, table));
        daxRaiseError("%s must be a string, is %s", memberWords(L, table, nullptr, element, what).c_str(),
                      daxLuaValueWords(L, -1).c_str());
    }
    // The string stays alive as an element of the table.
    const char* s = lua_tostring(L, -1);
    lua_pop(L, 1);
    return s;
}

namespace {

// Reads a present integer field on top of the stack and pops it.
int32_t fieldIntOnTop(lua_State* L, int table, const char* name, const Tchk_Ifc& chk) {
    const DaxLuaValueScope at(L, table, name);
    int32_t v = 0;
    if (lua_type(L, -1) != LUA_TNUMBER) {
        const DaxErrorSubject place(daxLuaTablePlace(L, table));
        daxRaiseError("%s must be a number, is %s", name, daxLuaValueWords(L, -1).c_str());
    }
    if (!topIntAccepted(L, chk, v)) {
        const DaxErrorSubject place(daxLuaTablePlace(L, table));
        notAccepted(name, integerRange(chk), lua_tonumber(L, -1), chk);
    }
    lua_pop(L, 1);
    return v;
}

double fieldNumberOnTop(lua_State* L, int table, const char* name, const Tchk_Ifc& chk) {
    const DaxLuaValueScope at(L, table, name);
    if (lua_type(L, -1) != LUA_TNUMBER) {
        const DaxErrorSubject place(daxLuaTablePlace(L, table));
        daxRaiseError("%s must be a number, is %s", name, daxLuaValueWords(L, -1).c_str());
    }
    const double v = lua_tonumber(L, -1);
    if (!chk.checkDouble(v)) {
        const DaxErrorSubject place(daxLuaTablePlace(L, table));
        const std::string range = chk.numberRange();
        notAccepted(name, range.empty() ? "a number" : range, v, chk, true);
    }
    lua_pop(L, 1);
    return v;
}

const char* fieldStringOnTop(lua_State* L, int table, const char* name) {
    const DaxLuaValueScope at(L, table, name);
    if (lua_type(L, -1) != LUA_TSTRING) {
        const DaxErrorSubject place(daxLuaTablePlace(L, table));
        daxRaiseError("%s must be a string, is %s", name, daxLuaValueWords(L, -1).c_str());
    }
    const char* s = lua_tostring(L, -1);
    lua_pop(L, 1);
    return s;
}

// "missing required field <name>", at the table's line.
[[noreturn]] void missingField(lua_State* L, int table, const char* name) {
    const DaxLuaValueScope at(L, table);
    const DaxErrorSubject place(daxLuaTablePlace(L, table));
    daxRaiseError("missing required field %s", name);
}

// Pushes the field; false (with the nil popped) when it is missing.
bool pushPresentField(lua_State* L, int table, const char* name) {
    requireTable(L, table);
    pushField(L, table, name);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// The log line of an optional field left out: "<field> not given, using
// default value <def>", the field named with its table's place.
std::string notGiven(lua_State* L, int table, const char* name) {
    return daxLuaMemberName(L, table, name) + " not given, using default value";
}

}  // namespace

int daxLuaGetFieldInt(lua_State* L, int table, const char* name, const Tchk_Ifc& chk) {
    table = absIndex(L, table);
    if (!pushPresentField(L, table, name)) {
        missingField(L, table, name);
    }
    return fieldIntOnTop(L, table, name, chk);
}

int daxLuaGetFieldIntOpt(lua_State* L, int table, const char* name, const Tchk_Ifc& chk, int def) {
    table = absIndex(L, table);
    if (!pushPresentField(L, table, name)) {
        if (dax_config.logEnabled(3, 1)) daxLogMessage(3, 1, "%s %d", notGiven(L, table, name).c_str(), def);
        return def;
    }
    return fieldIntOnTop(L, table, name, chk);
}

double daxLuaGetFieldNumber(lua_State* L, int table, const char* name, const Tchk_Ifc& chk) {
    table = absIndex(L, table);
    if (!pushPresentField(L, table, name)) {
        missingField(L, table, name);
    }
    return fieldNumberOnTop(L, table, name, chk);
}

double daxLuaGetFieldNumberOpt(lua_State* L, int table, const char* name, const Tchk_Ifc& chk,
                               double def) {
    table = absIndex(L, table);
    if (!pushPresentField(L, table, name)) {
        if (dax_config.logEnabled(3, 1)) {
            daxLogMessage(3, 1, "%s %s", notGiven(L, table, name).c_str(), daxLuaNumberWords(def).c_str());
        }
        return def;
    }
    return fieldNumberOnTop(L, table, name, chk);
}

const char* daxLuaGetFieldString(lua_State* L, int table, const char* name) {
    table = absIndex(L, table);
    if (!pushPresentField(L, table, name)) {
        missingField(L, table, name);
    }
    return fieldStringOnTop(L, table, name);
}

const char* daxLuaGetFieldStringOpt(lua_State* L, int table, const char* name, const char* def) {
    table = absIndex(L, table);
    if (!pushPresentField(L, table, name)) {
        if (dax_config.logEnabled(3, 1)) {
            daxLogMessage(3, 1, "%s '%s'", notGiven(L, table, name).c_str(), def ? def : "");
        }
        return def;
    }
    return fieldStringOnTop(L, table, name);
}

ALLEGRO_COLOR daxLuaGetColor(lua_State* L, int table, int element) {
    table = absIndex(L, table);
    requireTable(L, table);
    daxLuaPushElement(L, table, element);
    int colour = lua_gettop(L);
    if (!lua_istable(L, colour)) {
        // Only a table pushed is known by its place: the element is named
        // with its own.
        const DaxLuaValueScope at(L, table, element);
        daxRaiseError("%s must be a table, is %s", daxLuaMemberName(L, table, nullptr, element).c_str(),
                      daxLuaValueWords(L, colour).c_str());
    }
    daxLuaCheckTable(L, colour, 3, 3);
    Tchk_range channel(0, 255);
    int r = daxLuaGetTableInt(L, colour, 1, channel, "red");
    int g = daxLuaGetTableInt(L, colour, 2, channel, "green");
    int b = daxLuaGetTableInt(L, colour, 3, channel, "blue");
    lua_pop(L, 1);
    return al_map_rgb(static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                      static_cast<unsigned char>(b));
}

int daxLuaCheckedInt(lua_State* L, int index, const Tchk_Ifc& chk, const std::string& words) {
    index = absIndex(L, index);
    if (lua_type(L, index) != LUA_TNUMBER) {
        daxRaiseError("%s must be a number, is %s", words.c_str(), daxLuaValueWords(L, index).c_str());
    }
    int32_t v = 0;
    lua_pushvalue(L, index);
    if (!topIntAccepted(L, chk, v)) notAccepted(words, integerRange(chk), lua_tonumber(L, -1), chk);
    lua_pop(L, 1);
    return v;
}

// --- where a value lies --------------------------------------------------------

DaxLuaCallScope::DaxLuaCallScope(lua_State* L, int arguments)
    : L_(t_call), arguments_(t_arguments), slots_(t_slots_from), values_(t_values_from) {
    t_call = L;
    t_arguments = arguments;
    t_slots_from = t_slots.size();
    t_values_from = t_values.size();
}

DaxLuaCallScope::~DaxLuaCallScope() {
    t_slots.resize(t_slots_from);
    t_call = L_;
    t_arguments = arguments_;
    t_slots_from = slots_;
    t_values_from = values_;
}

void daxLuaPushField(lua_State* L, int table, const char* name) {
    table = absIndex(L, table);
    pushField(L, table, name);
    notePushed(L, table, DaxLuaKey{name, 0});
}

void daxLuaPushElement(lua_State* L, int table, int element) {
    table = absIndex(L, table);
    pushElement(L, table, element);
    notePushed(L, table, DaxLuaKey{std::string(), element});
}

bool daxLuaPlaceOf(lua_State* L, int index, DaxLuaValuePath& place) {
    index = absIndex(L, index);
    for (size_t i = t_slots.size(); i > t_slots_from; --i) {
        const Slot& s = t_slots[i - 1];
        if (s.L == L && s.index == index) {
            if (s.table != lua_topointer(L, index)) return false;
            place = s.place;
            return true;
        }
    }
    if (L == t_call && index >= 1 && index <= t_arguments) {
        place = DaxLuaValuePath{index, {}};
        return true;
    }
    return false;
}

std::string daxLuaTableName(lua_State* L, int index) {
    index = absIndex(L, index);
    DaxLuaValuePath place;
    if (!placeOrArgument(L, index, place)) return "a table";
    const bool only = onlyArgument(L) && place.argument == 1;
    std::string name = "argument " + std::to_string(place.argument);
    for (size_t i = 0; i < place.keys.size(); ++i) {
        const DaxLuaKey& k = place.keys[i];
        if (k.name.empty()) {
            name = "element " + std::to_string(k.element) + (i == 0 && only ? "" : " of " + name);
        } else {
            name = i == 0 ? k.name : k.name + " of " + name;
        }
    }
    return name;
}

std::string daxLuaTablePlace(lua_State* L, int index) {
    DaxLuaValuePath place;
    if (!daxLuaPlaceOf(L, index, place) || place.keys.empty()) return std::string();
    return daxLuaTableName(L, index);
}

std::string daxLuaMemberName(lua_State* L, int table, const char* name, int element) {
    const std::string place = daxLuaTablePlace(L, table);
    const std::string words = memberWords(L, absIndex(L, table), name, element, nullptr);
    return place.empty() ? words : words + " of " + place;
}

DaxLuaValueScope::DaxLuaValueScope(lua_State* L, int table, const char* name) {
    t_values.push_back(Value{L, absIndex(L, table), name, 0});
}

DaxLuaValueScope::DaxLuaValueScope(lua_State* L, int table, int element) {
    t_values.push_back(Value{L, absIndex(L, table), nullptr, element});
}

DaxLuaValueScope::~DaxLuaValueScope() { t_values.pop_back(); }

int daxLuaValueLine(lua_State* L) {
    const Value* value = nullptr;
    for (size_t i = t_values.size(); i > t_values_from && value == nullptr; --i) {
        if (t_values[i - 1].L == L) value = &t_values[i - 1];
    }
    DaxLuaValuePath place;
    if (value == nullptr || !daxLuaPlaceOf(L, value->table, place)) return 0;
    if (value->name != nullptr) {
        place.keys.push_back(DaxLuaKey{value->name, 0});
    } else if (value->element > 0) {
        place.keys.push_back(DaxLuaKey{std::string(), value->element});
    }
    if (place.keys.empty()) return 0;
    // The function that made the call, whose chunk the error names: a
    // file of the world.
    lua_Debug ar;
    if (lua_getstack(L, 1, &ar) == 0 || lua_getinfo(L, "Sl", &ar) == 0 || ar.currentline <= 0 ||
        ar.source == nullptr || ar.source[0] != '@') {
        return 0;
    }
    return daxLuaFileLine(ar.source + 1, ar.currentline, daxErrorFunction(), place);
}
