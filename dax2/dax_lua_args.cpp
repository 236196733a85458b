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
#include "dax2/dax_lua_budget.h"

namespace {

// The text of Tchk_range's last failure.
char g_range_text[64];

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

void requireTable(lua_State* L, int table) {
    if (!lua_istable(L, table)) {
        const DaxLuaValueScope at(L, table);
        const DaxErrorSubject place(daxLuaTablePlace(L, table));
        daxRaiseError("table expected at %d", table);
    }
}

// The number text of a value that failed the int32 conversion, written the
// way "%d" writes an integral one.
void numberText(char* buf, size_t size, double number) {
    if (std::isnan(number)) {
        std::snprintf(buf, size, "nan");
    } else if (std::isinf(number)) {
        std::snprintf(buf, size, number < 0 ? "-inf" : "inf");
    } else {
        std::snprintf(buf, size, "%.0f", std::trunc(number));
    }
}

// Failure text for a value outside int32: the checker's, or the int32 range
// when the checker accepts everything (its own text is empty).
const char* wideFailText(const Tchk_Ifc& chk) {
    const char* text = chk.failText();
    return text[0] ? text : "not between -2147483648 and 2147483647";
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

// Reads the number on top of the stack as a checked integer. The caller has
// tested that it is a number; the value stays on the stack.
template <class Fail>
int32_t checkedTopInt(lua_State* L, const Tchk_Ifc& chk, Fail fail) {
    double number = lua_tonumber(L, -1);
    int32_t value = 0;
    if (!daxLuaNumberToInt32(number, value)) {
        char text[64];
        numberText(text, sizeof(text), number);
        fail(wideFailText(chk), text);
    }
    if (!chk.checkInt(value)) {
        char text[16];
        std::snprintf(text, sizeof(text), "%d", value);
        fail(chk.failText(), text);
    }
    return value;
}

}  // namespace

const char* Tchk_range::failText() const {
    std::snprintf(g_range_text, sizeof(g_range_text), "not between %d and %d", min_, max_);
    return g_range_text;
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
        daxRaiseError("wrong number of parameters: %d, expected %d-%d", count, min, max);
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
        const DaxErrorSubject place(daxLuaTablePlace(L, index));
        if (min < max) daxRaiseError("table row %d has %d entries, expected %d-%d", index, len, min, max);
        if (max < min) daxRaiseError("table row %d has %d entries, expected at least %d", index, len, min);
        daxRaiseError("table row %d has %d entries, expected %d", index, len, min);
    }
    return len;
}

int daxLuaGetInt(lua_State* L, int index, const Tchk_Ifc& chk) {
    index = absIndex(L, index);
    if (lua_type(L, index) == LUA_TSTRING) {
        // Converting a string works on each of its bytes.
        DaxLuaBudget::chargeProgramWork(L, 1 + static_cast<unsigned long>(lua_objlen(L, index)));
    }
    if (!lua_isnumber(L, index)) {
        daxRaiseError("parameter %d is not an integer", index);
    }
    lua_pushvalue(L, index);
    int32_t v = checkedTopInt(L, chk, [index](const char* why, const char* value) {
        daxRaiseError("parameter %d %s: %s", index, why, value);
    });
    lua_pop(L, 1);
    return v;
}

const char* daxLuaGetString(lua_State* L, int index) {
    index = absIndex(L, index);
    if (!lua_isstring(L, index)) {
        daxRaiseError("parameter %d is not a string", index);
    }
    return lua_tostring(L, index);
}

int daxLuaGetTableInt(lua_State* L, int table, int element, const Tchk_Ifc& chk) {
    table = absIndex(L, table);
    requireTable(L, table);
    const DaxLuaValueScope at(L, table, element);
    pushElement(L, table, element);
    if (lua_type(L, -1) != LUA_TNUMBER) {
        const DaxErrorSubject place(daxLuaTablePlace(L, table));
        daxRaiseError("parameter %d of table %d is not a number", element, table);
    }
    int32_t v = checkedTopInt(L, chk, [L, element, table](const char* why, const char* value) {
        const DaxErrorSubject place(daxLuaTablePlace(L, table));
        daxRaiseError("parameter %d of table %d %s: %s", element, table, why, value);
    });
    lua_pop(L, 1);
    return v;
}

const char* daxLuaGetTableString(lua_State* L, int table, int element) {
    table = absIndex(L, table);
    requireTable(L, table);
    const DaxLuaValueScope at(L, table, element);
    pushElement(L, table, element);
    if (lua_type(L, -1) != LUA_TSTRING) {
        const DaxErrorSubject place(daxLuaTablePlace(L, table));
        daxRaiseError("parameter %d of table %d is not a string", element, table);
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
    if (lua_type(L, -1) != LUA_TNUMBER) {
        const DaxErrorSubject place(daxLuaTablePlace(L, table));
        daxRaiseError("parameter %s of table %d is not a number", name, table);
    }
    int32_t v = checkedTopInt(L, chk, [L, name, table](const char* why, const char* value) {
        const DaxErrorSubject place(daxLuaTablePlace(L, table));
        daxRaiseError("parameter %s of table %d %s: %s", name, table, why, value);
    });
    lua_pop(L, 1);
    return v;
}

double fieldNumberOnTop(lua_State* L, int table, const char* name, const Tchk_Ifc& chk) {
    const DaxLuaValueScope at(L, table, name);
    if (lua_type(L, -1) != LUA_TNUMBER) {
        const DaxErrorSubject place(daxLuaTablePlace(L, table));
        daxRaiseError("parameter %s of table %d is not a number", name, table);
    }
    double v = lua_tonumber(L, -1);
    if (!chk.checkDouble(v)) {
        const DaxErrorSubject place(daxLuaTablePlace(L, table));
        daxRaiseError("parameter %s of table %d %s: %lf", name, table, chk.numberFailText(), v);
    }
    lua_pop(L, 1);
    return v;
}

const char* fieldStringOnTop(lua_State* L, int table, const char* name) {
    const DaxLuaValueScope at(L, table, name);
    if (lua_type(L, -1) != LUA_TSTRING) {
        const DaxErrorSubject place(daxLuaTablePlace(L, table));
        daxRaiseError("parameter %s of table %d is not a string", name, table);
    }
    const char* s = lua_tostring(L, -1);
    lua_pop(L, 1);
    return s;
}

// "missing required parameter <name> of table <table>", at the table's
// line.
[[noreturn]] void missingField(lua_State* L, int table, const char* name) {
    const DaxLuaValueScope at(L, table);
    const DaxErrorSubject place(daxLuaTablePlace(L, table));
    daxRaiseError("missing required parameter %s of table %d", name, table);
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
        daxLogMessage(3, 1, "parameter %s of table %d not found, using default value %d", name, table,
                      def);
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
        daxLogMessage(3, 1, "parameter %s of table %d not found, using default value %lf", name,
                      table, def);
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
        daxLogMessage(3, 1, "parameter %s of table %d not found, using default value '%s'", name,
                      table, def ? def : "");
        return def;
    }
    return fieldStringOnTop(L, table, name);
}

ALLEGRO_COLOR daxLuaGetColor(lua_State* L, int table, int element) {
    table = absIndex(L, table);
    requireTable(L, table);
    daxLuaPushElement(L, table, element);
    int colour = lua_gettop(L);
    daxLuaCheckTable(L, colour, 3, 3);
    Tchk_range channel(0, 255);
    int r = daxLuaGetTableInt(L, colour, 1, channel);
    int g = daxLuaGetTableInt(L, colour, 2, channel);
    int b = daxLuaGetTableInt(L, colour, 3, channel);
    lua_pop(L, 1);
    return al_map_rgb(static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                      static_cast<unsigned char>(b));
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
    if (!daxLuaPlaceOf(L, index, place)) place.argument = index;
    std::string name = "table " + std::to_string(place.argument);
    for (size_t i = 0; i < place.keys.size(); ++i) {
        const DaxLuaKey& k = place.keys[i];
        if (k.name.empty()) {
            name = "element " + std::to_string(k.element) + " of " + name;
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
