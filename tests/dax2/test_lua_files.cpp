// The files a world's scripts may read: every function that takes a file
// name reads only regular files inside the data folders, refuses the rest
// at once with the name as given and nothing of any file outside, and
// require's look-up through package.path counts against the run's
// instruction limit.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

extern "C" {
#include <lua.h>
}

#include "dax2/dax_error.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_lua.h"
#include "dax2/dax_msg.h"
#include "lua_folder_fixture.h"
#include "support/allegro_env.h"
#include "support/dax_probe.h"
#include "support/fifo.h"
#include "support/temp_dir.h"

namespace {

class LuaFilesTest : public LuaFolderTest {
protected:
    void setGlobal(const char* name, const std::string& text) {
        lua_pushlstring(lua_.state(), text.data(), text.size());
        lua_setglobal(lua_.state(), name);
    }
    std::string global(const char* name) {
        lua_getglobal(lua_.state(), name);
        const char* s = lua_tostring(lua_.state(), -1);
        std::string out = s ? s : "<nil>";
        lua_pop(lua_.state(), 1);
        return out;
    }
};

// Every occurrence of what in text replaced by with.
std::string replaced(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

// Each function a script names a file with, called on the name NAME (the
// file itself: require searches package.path set to it, and
// import_language_strings is given it without ".en.txt"). ERR gets the
// error text, "" when the call succeeded.
const char* const kDrivers =
    "drivers = {\n"
    "  dofile = function(n) dofile(n) end,\n"
    "  dofileopt = function(n) dofileopt(n) end,\n"
    "  loadfile = function(n) local f, e = loadfile(n) if not f then error(e, 0) end f() end,\n"
    "  require = function(n)\n"
    "    local saved = package.path\n"
    "    package.path = n\n"
    "    package.loaded.probe = nil\n"
    "    local ok, e = pcall(require, 'probe')\n"
    "    package.path = saved\n"
    "    if not ok then error(e, 0) end\n"
    "  end,\n"
    "  import_language_strings = function(n) import_language_strings((n:gsub('%.en%.txt$', ''))) end,\n"
    "  open_file = function(n) open_file(n) end,\n"
    "  read_file = function(n) read_file(n, {'probe'}, {}) end,\n"
    "}\n";
const char* const kFunctions[] = {"dofile",    "dofileopt", "loadfile", "require", "import_language_strings",
                                  "open_file", "read_file"};

// A world's scripts read no file outside the data folders, whichever
// function names it and however: an absolute name, ".." climbing out, or a
// link (absolute or relative, to a folder or a file) leading out. The
// refusal names the file as given and is the same whether the file outside
// exists or not, holds nothing of its content and no path the name did not
// give. Names that stay inside (through "..", links, or an absolute name of
// a data folder) are read; a FIFO or a folder is refused at once.
TEST_F(LuaFilesTest, ScriptsReadOnlyFilesInsideTheDataFolders) {
    TempDir outside;
    outside.write("secret.en.txt", "KEY=\"VALUE\"\n");
    // Both folders lie in the test process's own folder, so one is reached
    // from the other through "..".
    const auto parent = [](const std::string& dir) { return dir.substr(0, dir.rfind('/', dir.size() - 2) + 1); };
    ASSERT_EQ(parent(data_.path()), parent(outside.path()));
    std::string base = outside.path().substr(parent(outside.path()).size());
    base.pop_back();  // the folder's own name, without its '/'

    data_.write("inside.en.txt", "inside = 1\n");
    data_.write("sub/real.en.txt", "inside = 1\n");
    data_.write("dir.en.txt/x", "");
    ASSERT_EQ(0, ::symlink(outside.path().c_str(), data_.file("out").c_str()));
    ASSERT_EQ(0, ::symlink(("../" + base).c_str(), data_.file("rel").c_str()));
    ASSERT_EQ(0, ::symlink(outside.file("secret.en.txt").c_str(), data_.file("secret_link.en.txt").c_str()));
    ASSERT_EQ(0, ::symlink(("../../" + base + "/secret.en.txt").c_str(), data_.file("sub/up.en.txt").c_str()));
    ASSERT_EQ(0, ::symlink("sub/real.en.txt", data_.file("in_link.en.txt").c_str()));
    ASSERT_EQ(0, ::symlink(data_.file("sub/real.en.txt").c_str(), data_.file("in_abs.en.txt").c_str()));
    TestFifo pipe(data_.file("pipe.en.txt"), "1 fed\n");
    ASSERT_TRUE(pipe.made());
    ASSERT_EQ(0, run("drivers.lua", kDrivers));

    const std::string outside_why = ": a script may read only files inside the data folders";
    const std::string outside_names[] = {
        outside.file("secret.en.txt"),
        outside.file("none.en.txt"),
        data_.path() + "../" + base + "/secret.en.txt",
        "../" + base + "/secret.en.txt",
        "../" + base + "/none.en.txt",
        "sub/../../" + base + "/secret.en.txt",
        "nowhere/../../" + base + "/secret.en.txt",
        "out/secret.en.txt",
        "out/none.en.txt",
        "rel/secret.en.txt",
        "secret_link.en.txt",
        "sub/up.en.txt",
    };
    const std::string inside_names[] = {
        "inside.en.txt", "./inside.en.txt", "sub/../inside.en.txt", "in_link.en.txt", "in_abs.en.txt",
        data_.file("inside.en.txt"), data_.file("sub//real.en.txt"),
    };
    const std::pair<std::string, std::string> irregular[] = {
        {"pipe.en.txt", "can't read file pipe.en.txt: not a regular file"},
        {"dir.en.txt", "can't read file dir.en.txt: not a regular file"},
    };
    auto call = [&](const char* function, const std::string& name) {
        setGlobal("FN", function);
        setGlobal("NAME", name);
        EXPECT_EQ(0, run("call.lua", "inside = nil\nlocal ok, e = pcall(drivers[FN], NAME)\nERR = ok and '' or e\n"))
            << lua_.lastError();
        return global("ERR");
    };
    for (const char* function : kFunctions) {
        SCOPED_TRACE(function);
        std::string first;  // the refusal with the name taken out
        for (const std::string& name : outside_names) {
            SCOPED_TRACE(name);
            const std::string err = call(function, name);
            EXPECT_NE(std::string::npos, err.find("can't read file " + name + outside_why)) << err;
            EXPECT_EQ(std::string::npos, err.find("VALUE")) << err;
            if (name.find(outside.path()) == std::string::npos) {
                EXPECT_EQ(std::string::npos, err.find(outside.path())) << err;
            }
            const std::string general = replaced(err, name, "<name>");
            if (first.empty()) first = general;
            EXPECT_EQ(first, general);
        }
        for (const std::string& name : inside_names) {
            SCOPED_TRACE(name);
            const std::string err = call(function, name);
            EXPECT_EQ(std::string::npos, err.find("can't read file")) << err;
            EXPECT_EQ(std::string::npos, err.find("can't find file")) << err;
            const std::string f = function;
            if (f == "dofile" || f == "dofileopt" || f == "loadfile" || f == "require") {
                EXPECT_EQ("1", global("inside"));
            }
        }
        for (const auto& [name, why] : irregular) {
            SCOPED_TRACE(name);
            EXPECT_NE(std::string::npos, call(function, name).find(why));
        }
    }
    EXPECT_EQ("<nil>", global("KEY"));

    // The program's own run of a name is held to the same rule.
    EXPECT_EQ(-1, lua_.run_script(outside.file("secret.en.txt").c_str(), false));
    EXPECT_EQ("can't read file " + outside.file("secret.en.txt") + outside_why, lua_.lastError());
    EXPECT_EQ(-1, lua_.run_script("pipe.en.txt", true));
    EXPECT_EQ("can't read file pipe.en.txt: not a regular file", lua_.lastError());
    EXPECT_EQ("<nil>", global("KEY"));
}

// Reading what never ends is refused before it is opened: standard input,
// and a FIFO found by require through package.path.
TEST_F(LuaFilesTest, ReadsThatWouldWaitFailAtOnce) {
    TestFifo pipe(data_.file("pmod.lua"), "fed = 1\n");
    ASSERT_TRUE(pipe.made());
    EXPECT_EQ(0, run("wait.lua",
                     "local f\n"
                     "f, stdin = loadfile('/dev/stdin')\n"
                     "local ok\n"
                     "ok, fifo = pcall(require, 'pmod')\n"));
    EXPECT_EQ("can't read file /dev/stdin: a script may read only files inside the data folders", global("stdin"));
    EXPECT_EQ("error loading module 'pmod' from file '" + data_.file("pmod.lua") + "':\n\tcan't read file " +
                  data_.file("pmod.lua") + ": not a regular file",
              global("fifo"));
}

// require looks at each place of package.path once, charged to the run's
// instruction limit with the look-up it costs: a path of a few hundred
// places is looked through and listed whole; one of thousands stops the run
// at the require, and a pcall cannot keep the run going.
TEST_F(LuaFilesTest, RequireChargesEachPlaceOfPackagePath) {
    lua_.budget().setInstructionLimit(1000000);
    EXPECT_EQ(0, run("few.lua", "package.path = string.rep('nowhere/?.lua;', 200)\nok, e = pcall(require, 'm')\n"))
        << lua_.lastError();
    EXPECT_EQ(200u, occurrences(global("e"), "\n\tno file 'nowhere/m.lua'")) << global("e");

    EXPECT_EQ(LUA_ERRRUN, run("many.lua",
                              "x = 1\n"
                              "package.path = string.rep('nowhere/?.lua;', 2000)\n"
                              "require 'm'\n"));
    EXPECT_NE(std::string::npos, lua_.lastError().find("many.lua:3: stopped after 1000000 instructions"))
        << lua_.lastError();
    EXPECT_EQ(LUA_ERRRUN, run("caught.lua",
                              "package.path = string.rep('nowhere/?.lua;', 2000)\n"
                              "pcall(require, 'm')\n"
                              "escaped = 1\n"));
    EXPECT_EQ("<nil>", global("escaped"));
}

// A file's chunk goes by the name the script gave it (dofile, dofileopt,
// loadfile), a module's and a script's the program runs by its name in its
// data folder, and a function of the program called there names it whole:
// no error holds the data folder's path, so that a script finds its own
// file's name at the start of an error it caught. Where a folder before
// the one that holds the file holds one of its name, the chunk goes by
// the path, which says which of the two it is.
TEST_F(LuaFilesTest, ChunksGoByTheNamesScriptsGaveThem) {
    TempDir second;
    dax_config.search_path_ = {data_.path(), second.path()};
    // package.path names both folders.
    lua_.close();
    lua_.init();
    data_.write("lib/fail.lua", "\nerror('here')\n");
    data_.write("lib/syntax.lua", "x = = 1\n");
    second.write("lib/second.lua", "error('there')\n");
    data_.write("both.lua", "error('first')\n");
    second.write("both.lua", "add_author(0, 'x')\n");
    const std::string long_name = "lib/" + std::string(70, 'l') + "/deep.lua";
    data_.write(long_name, "add_author(0, 'x')\n");
    setGlobal("SECOND", second.path());
    struct Case {
        const char* what;
        std::string call;
        std::string error;
    };
    // The program's own function refuses its argument at the line that called it.
    const std::string refused =
        ":1: in add_author: number (argument 1) must be from 1 to 2147483647, is 0 (too small)";
    const std::vector<Case> cases = {
        {"dofile", "dofile('lib/fail.lua')", "lib/fail.lua:2: here"},
        {"dofileopt", "dofileopt('lib/fail.lua')", "lib/fail.lua:2: here"},
        {"loadfile", "assert(loadfile('lib/fail.lua'))()", "lib/fail.lua:2: here"},
        {"a name as written", "dofile('./lib/../lib/fail.lua')", "./lib/../lib/fail.lua:2: here"},
        {"a syntax error", "dofile('lib/syntax.lua')", "lib/syntax.lua:1: unexpected symbol near '='"},
        {"require", "require('lib.fail')", "lib/fail.lua:2: here"},
        {"a module of the second folder", "require('lib.second')", "lib/second.lua:1: there"},
        {"a module a folder before also holds", "package.path = SECOND .. '?.lua' require('both')",
         second.file("both.lua") + refused},
        {"the program's function called from a long name", "dofile('" + long_name + "')", long_name + refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0, run("call.lua",
                         "local path = package.path\n"
                         "local ok, e = pcall(function() " + c.call + " end)\n"
                         "package.path = path\n"
                         "ERR = e\n"));
        EXPECT_EQ(c.error, global("ERR"));
    }

    // The scripts the program runs, however it names them.
    const std::pair<std::string, std::string> runs[] = {
        {"both.lua", "both.lua:1: first"},
        {data_.file("both.lua"), "both.lua:1: first"},
        {second.file("both.lua"), second.file("both.lua") + refused},
        {second.file("lib/second.lua"), "lib/second.lua:1: there"},
    };
    for (const auto& [name, error] : runs) {
        SCOPED_TRACE(name);
        EXPECT_NE(0, lua_.run_script(name.c_str(), false));
        EXPECT_EQ(error, lua_.lastError());
    }
}

}  // namespace
