// The files a script names for the game to run, as the world checker
// reads them from its source: only a literal given whole to a call that
// runs or loads a file, read as that call reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rn_lua_names.h"

namespace {

TEST(LuaFilesNamed, OnlyALiteralGivenWholeToALoaderNamesAFile) {
    struct Case {
        const char* source;
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {"dofile(\"lib/a.lua\")", {"lib/a.lua"}},
        {"dofileopt 'lib/a.lua'\nloadfile([[lib/b.lua]])", {"lib/a.lua", "lib/b.lua"}},
        {"set_trigger(\"triggers/t.lua\", \"daily\", 24, 6)", {"triggers/t.lua"}},
        // A module's name is read as require reads it.
        {"require(\"lib.fest\") require 'lib/fest' require[==[a.b/c]==]", {"lib/fest.lua", "lib/fest.lua", "a/b/c.lua"}},
        {"require(\"lib/fest.lua\")", {"lib/fest/lua.lua"}},
        // Escapes as Lua reads them.
        {"dofile(\"lib\\47a.lua\") dofile('it\\'s.lua')", {"lib/a.lua", "it's.lua"}},
        // A name the script makes, or a string given to anything else.
        {"dofile(\"lib/\" .. \"a.lua\")", {}},
        {"dofile(dir .. \"a.lua\")", {}},
        {"local f = \"lib/a.lua\"\ndofile(f)", {}},
        {"open_file(\"images/a.png\") logmsg(\"dofile('x.lua')\")", {}},
        {"set_trigger(script, \"daily\", 24, 6)", {}},
        // A field or a method of a loader's name is another function.
        {"t.dofile(\"lib/a.lua\") t:require(\"b\")", {}},
        // Comments, of one line or long, with any level.
        {"-- dofile(\"lib/a.lua\")\ndofile(\"lib/b.lua\")", {"lib/b.lua"}},
        {"--[[ dofile(\"lib/a.lua\")\n]] dofile(\"lib/b.lua\")", {"lib/b.lua"}},
        {"--[==[ ]] dofile(\"lib/a.lua\") ]==] require(\"c\")", {"c.lua"}},
        {"--[ not long\ndofile(\"lib/b.lua\")", {"lib/b.lua"}},
        // A string holding what looks like a call or a comment.
        {"x = \"-- \" dofile(\"lib/b.lua\")", {"lib/b.lua"}},
        {"x = [[ dofile(\"lib/a.lua\") ]]", {}},
        // Unfinished source ends without a name.
        {"dofile(\"lib/a.lua", {}},
        {"--[[ dofile(\"lib/a.lua\")", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rnLuaFilesNamed(c.source), c.named) << c.source;
    }
}

}  // namespace
