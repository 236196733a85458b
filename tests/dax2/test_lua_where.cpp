// Finding the line of a field in a call written over many lines: found
// where the source shows it for sure, 0 (the call's own line stays) where
// it does not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dax2/dax_lua_where.h"

namespace {

DaxLuaKey field(const char* name) { return DaxLuaKey{name, 0}; }
DaxLuaKey element(int n) { return DaxLuaKey{"", n}; }

TEST(LuaSourceLine, AFieldIsFoundWhereTheSourceShowsItAndNowhereElse) {
    const std::string building =
        "create_production_type({WOODCUTTER, 1, 1, 30, 3, {90, 60, 30},\n"  // 1
        "  image = \"woodcutter\", -- output1 = {here}\n"                   // 2
        "  output1 = {WOOD,\n"                                              // 3
        "    1, 4},\n"                                                      // 4
        "  workers1 = {PEOPLE, 2, 24},\n"                                   // 5
        "}, M_PRODUCTION)\n";                                               // 6
    const std::string house =
        "x = 1\n"                                                                  // 1
        "create_house_type({HOUSE, 2, 2, 20, 2, {220, 200, 160},\n"                // 2
        "  {5611, 6, 0, -200, image = \"a\"},\n"                                   // 3
        "  [[a long\n"                                                             // 4
        "  string]] and {5612, 12, 2, 10},\n"                                      // 5
        "  {5613, 24, 5, 40,\n"                                                    // 6
        "    g0 = {FOOD, 4, 24}, f = function(a, b) local c, d = a, b end,\n"      // 7
        "    mat = {PLANKS, 2, 240}},\n"                                           // 8
        "  ruine = 'r\\'}', people_type = PEOPLE,\n"                               // 9
        "}, M_HOUSES)\n";                                                          // 10
    struct Case {
        const char* what;
        std::string source;
        int call_line;
        const char* function;
        DaxLuaValuePath path;
        int line;
    };
    const std::vector<Case> cases = {
        {"a field's own line", building, 1, "create_production_type", {1, {field("output1")}}, 3},
        {"an element of a field, on a line of its own", building, 1, "create_production_type",
         {1, {field("output1"), element(2)}}, 4},
        {"the next field after a comment that names it", building, 1, "create_production_type",
         {1, {field("workers1"), element(1)}}, 5},
        {"an element of the argument", building, 1, "create_production_type", {1, {element(2)}}, 1},
        {"a missing field: the call's line stays", building, 1, "create_production_type", {1, {field("input1")}}, 0},
        {"the argument itself", building, 1, "create_production_type", {1, {}}, 0},
        {"the second argument is no table", building, 1, "create_production_type", {2, {element(1)}}, 0},
        {"another function", building, 1, "create_house_type", {1, {field("output1")}}, 0},
        {"another line", building, 2, "create_production_type", {1, {field("output1")}}, 0},
        {"elements after a long string and a function", house, 2, "create_house_type",
         {1, {element(9), field("g0"), element(2)}}, 7},
        {"a field after a function with commas of its own", house, 2, "create_house_type",
         {1, {element(9), field("mat")}}, 8},
        {"a field after a string with a quote and a brace", house, 2, "create_house_type",
         {1, {field("people_type")}}, 9},
        {"an element that is an expression: its line", house, 2, "create_house_type", {1, {element(8), element(1)}},
         4},
        {"a table passed in a variable: the field holding it", "f({1,\n  a = T})\n", 1, "f",
         {1, {field("a"), element(2)}}, 2},
        {"braces for parentheses", "f{1,\n  a = 2}\n", 1, "f", {1, {field("a")}}, 2},
        {"the second argument", "f({a = 1},\n  {b = 2,\n c = 3})\n", 1, "f", {2, {field("c")}}, 3},
        {"a field given twice", "f({a = 1,\n a = 2})\n", 1, "f", {1, {field("a")}}, 0},
        {"a key the script computes", "f({[k] = 1,\n a = 2})\n", 1, "f", {1, {field("a")}}, 0},
        {"a literal key for an element", "f({[\"a\"] = 1,\n [2] = 2, 7})\n", 1, "f", {1, {element(2)}}, 2},
        {"an element given twice", "f({[1] = 1,\n 7})\n", 1, "f", {1, {element(1)}}, 0},
        {"a literal key alone", "f({[\"a\"] = 1,\n b = 2})\n", 1, "f", {1, {field("a")}}, 1},
        {"an element a call's results fill", "f({g(),\n a = 1})\n", 1, "f", {1, {element(2)}}, 0},
        {"two calls on the line", "f({a = 1}) f({\n a = 2})\n", 1, "f", {1, {field("a")}}, 0},
        {"a method call passes its object first", "o:f({1,\n a = 1})\n", 1, "f", {1, {field("a")}}, 0},
        {"a variable for the argument", "f(t,\n {a = 1})\n", 1, "f", {1, {field("a")}}, 0},
        {"an argument that goes on after its table", "f({a = 1}\n .. x)\n", 1, "f", {1, {field("a")}}, 0},
        {"lines counted across CR LF", "-- a\r\n\r\nf({1,\r\n a = 2})\r\n", 3, "f", {1, {field("a")}}, 4},
        {"a first line beginning with #", "#!/bin/lua\nf({1,\n a = 2})\n", 2, "f", {1, {field("a")}}, 3},
        {"a long comment", "--[==[ f({\n a = 1 ]==] f({0,\n a = 2})\n", 2, "f", {1, {field("a")}}, 3},
        {"a string cut short", "f({1,\n a = \"x\n})\n", 1, "f", {1, {field("a")}}, 0},
        {"a call never closed", "f({1,\n a = 2,\n", 1, "f", {1, {field("a")}}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(daxLuaSourceLine(c.source, c.call_line, c.function, c.path), c.line) << c.what;
    }
}

}  // namespace
