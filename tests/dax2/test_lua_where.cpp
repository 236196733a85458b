// Finding the line of a field in a call written over many lines: found
// where the source shows it for sure, 0 (the call's own line stays) where
// it does not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dax2/dax_lua_where.h"

namespace {

// A key by name with 0 for its number; element below leaves the name empty and gives a position
// instead. The cases chain these keys into a path from one argument of the call down to the value
// whose line is sought.
DaxLuaKey field(const char* name) { return DaxLuaKey{name, 0}; }
DaxLuaKey element(int n) { return DaxLuaKey{"", n}; }

// Each case gives a source, the line the call is reported on, the called function's name and a
// path (argument number, then keys), and expects the line the value starts on, or 0 when the
// source does not show it for sure.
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
    // line is the expected result, 0 where the call's own line should stay; path starts with the
    // argument's number, so {2, ...} reaches the second argument.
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
    // A case matches only when both the call's line and the function's name match, as the "another
    // function" and "another line" cases show by expecting 0.
    for (const Case& c : cases) {
        EXPECT_EQ(daxLuaSourceLine(c.source, c.call_line, c.function, c.path), c.line) << c.what;
    }
}

// The globals a script's statements assign by their names, read from its
// source with the locals in scope as Lua's parser keeps them; and whether
// it may set globals in ways its source does not show by name.
TEST(LuaGlobalAssignments, NameTheStatementsThatAssignEachGlobal) {
    // hidden marks a source that may set globals in ways its text does not name; for such sources
    // the list of names is not compared, only the flag.
    struct Case {
        const char* what;
        const char* source;
        const char* expected;  // "name:line,line name:line", sorted by name
        bool hidden;
    };
    const std::vector<Case> cases = {
        {"plain assignments over lines", "x = 1\ny =\n  2\nx = 3\n", "x:1,4 y:2", false},
        {"several targets", "a, t.b, t[1], d = 1, 2, 3, 4\n", "a:1 d:1", false},
        {"a list of values is no target", "return a, b\nc = 1\n", "c:2", false},
        {"fields of a table constructor", "t = {x = 1, y = {z = 2}}\n", "t:1", false},
        {"function statements", "function f() end\nfunction a.b() end\nfunction a:m() self = 1 end\n", "f:1", false},
        {"locals of the chunk and of a block",
         "local x\nx = 1\ndo local y end\ny = 2\nif c then local z = 1 z = 2 else z = 3 end\n", "y:4 z:5", false},
        {"parameters and loop names",
         "function f(p, ...) p = 1 q = 2 end\nfor i = 1, 2 do i = 3 end\nfor k, v in pairs(t) do v = 1 end\ni = 1\n",
         "f:1 i:4 q:1", false},
        {"a local function and a function in an expression",
         "local function g() g = 1 end\ncall(function() inner = 1 end)\nlocal h = function() h2 = 1 end\n",
         "h2:3 inner:2", false},
        {"repeat until", "repeat local r = 1 until r\nr = 2\n", "r:2", false},
        {"comments and strings", "-- x = 1\n--[[ y = 2 ]]\ns = 'z = 3'\n", "s:3", false},
        {"fields of _G by constant names", "_G.x = 1\n_G['y'] = 2\n_G.t.u = 3\nlocal v = _G.w\n", "x:1 y:2", false},
        {"names of fields and methods", "t.load = 1\nobj:rawset(1)\nlocal rawset = f\nrawset(t)\n", "", false},
        {"a computed name through _G", "_G[k] = 1\n", "", true},
        {"rawset", "rawset(_G, 'x', 1)\n", "", true},
        {"rawset on a table it is given", "function put(t, k, v) rawset(t, k, v) end\n", "put:1", true},
        {"an alias of the globals", "local g = _G\ng.x = 1\n", "", true},
        {"the globals through package.loaded", "package.loaded._G.x = 1\n", "", true},
        {"the globals by their name in a string", "package.loaded['_G'].x = 1\n", "", true},
        {"an environment", "setfenv(1, {})\n", "", true},
        {"the environment", "getfenv().x = 1\n", "", true},
        {"code made from text", "loadstring('x = 1')()\n", "", true},
        {"package by a computed key", "package.loaded['_' .. 'G'].x = 1\n", "", true},
        {"package.seeall", "local m = {}\npackage.seeall(m)\ngetmetatable(m).__index.x = 1\n", "", true},
        {"a loop over package.loaded", "for _, m in pairs(package.loaded) do m.x = 1 end\n", "", true},
        {"require of a computed name", "require(string.char(95, 71)).x = 1\n", "", true},
        {"require taken as a value", "local r = require\nr('_' .. 'G').x = 1\n", "", true},
        {"require of the package module", "for _, m in pairs(require 'package'.loaded) do m.x = 1 end\n", "", true},
        {"require of literal names", "require 'lib.a'\nrequire('lib.b')\nrequire [[lib.c]]\nx = 1\n", "x:4", false},
        {"a local or a field named package", "local package = {}\npackage.x = 1\nt.package = 2\ny = 3\n", "y:4",
         false},
        {"a source Lua cannot read", "x = 'cut short\n", "", true},
    };
    for (const Case& c : cases) {
        const DaxLuaGlobalAssignments found = daxLuaGlobalAssignments(c.source);
        std::string text;
        // Builds "name:line,line" for each entry of found.lines, joined by spaces, in the order
        // the map keeps, to compare with the expected text.
        for (const auto& g : found.lines) {
            if (!text.empty()) text += ' ';
            text += g.first + ':';
            for (size_t i = 0; i < g.second.size(); ++i) text += (i ? "," : "") + std::to_string(g.second[i]);
        }
        // A hidden source's list may be incomplete, so only its flag is checked.
        if (!c.hidden) {
            EXPECT_EQ(c.expected, text) << c.what;
        }
        EXPECT_EQ(c.hidden, found.hidden) << c.what;
    }
}

// The statements of a state's files, added file by file as it loads them:
// a global has a line where exactly one statement of all of them assigns
// it, and none once a file may set globals another way or the names kept
// pass their bound.
TEST(LuaGlobalSites, OneStatementOfAllFilesGivesTheLine) {
    // Each add tags a file's assignments with a file index. only succeeds, filling file and line,
    // when exactly one statement across all added files assigns the name.
    DaxLuaGlobalSites sites;
    sites.add(0, daxLuaGlobalAssignments("a = 1\nb = 2\n"));
    sites.add(1, daxLuaGlobalAssignments("-- lib\nc = 3\nb = 4\n"));
    // file starts at 9 so the checks against 0 and 1 prove that only wrote it.
    size_t file = 9;
    int line = 0;
    EXPECT_TRUE(sites.only("a", file, line));
    EXPECT_EQ(0u, file);
    EXPECT_EQ(1, line);
    EXPECT_TRUE(sites.only("c", file, line));
    EXPECT_EQ(1u, file);
    EXPECT_EQ(2, line);
    // b is assigned in file 0 and in file 1, so it has no single site; d is never assigned.
    EXPECT_FALSE(sites.only("b", file, line));
    EXPECT_FALSE(sites.only("d", file, line));

    // A rawset on _G makes the sites give up: even a, which had one site, no longer has a line.
    sites.add(2, daxLuaGlobalAssignments("rawset(_G, 'a', 5)\n"));
    EXPECT_TRUE(sites.gaveUp());
    EXPECT_FALSE(sites.only("a", file, line));
    // Later files change nothing once it gave up; clear starts afresh.
    sites.add(3, daxLuaGlobalAssignments("e = 1\n"));
    EXPECT_FALSE(sites.only("e", file, line));
    // clear drops the give-up state together with the names, so e from a new file 0 is found
    // again.
    sites.clear();
    sites.add(0, daxLuaGlobalAssignments("e = 1\n"));
    EXPECT_TRUE(sites.only("e", file, line));

    // A source of more names than are kept gives no line at all.
    std::string many;
    // The quotient of the two constants gives this many names, more than are kept, so adding the
    // file makes the sites give up and both the new g1 and the earlier e lose their lines.
    const size_t names = kDaxLuaMaxGlobalSiteBytes / kDaxLuaGlobalSiteBytes;
    for (size_t i = 0; i < names; ++i) many += "g" + std::to_string(i) + "=1\n";
    sites.add(1, daxLuaGlobalAssignments(many));
    EXPECT_TRUE(sites.gaveUp());
    EXPECT_FALSE(sites.only("e", file, line));
    EXPECT_FALSE(sites.only("g1", file, line));
}

}  // namespace
