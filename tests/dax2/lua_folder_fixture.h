// A Lua runner whose data folder is a fresh temporary folder, with English
// texts: the fixture of the tests that give scripts files to read. The
// settings it changes, and what a run leaves behind, are put back after
// each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dax2/dax_error.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_lua.h"
#include "dax2/dax_msg.h"
#include "support/allegro_env.h"
#include "support/temp_dir.h"

class LuaFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        zorInitAllegro();
        saved_search_ = dax_config.search_path_;
        saved_language_ = dax_config.language_;
        dax_config.search_path_ = {data_.path()};
        dax_config.language_ = "en";
        lua_.init();
        ASSERT_TRUE(lua_.isOpen());
    }
    void TearDown() override {
        lua_.close();
        while (!daxErrorScript().empty()) daxPopErrorScript();
        daxSetErrorLine(0);
        daxSetErrorFunction("");
        dax_config.search_path_ = saved_search_;
        dax_config.language_ = saved_language_;
        dax_strings.clearWorldTexts();
    }

    // Writes the script into the data folder and runs it.
    int run(const std::string& name, const std::string& text) {
        data_.write(name, text);
        return lua_.run_script(name.c_str(), false);
    }

    TempDir data_;
    DaxLua lua_;
    std::vector<std::string> saved_search_;
    std::string saved_language_;
};
