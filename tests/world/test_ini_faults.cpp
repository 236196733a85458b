// A settings file is replaced whole or not at all: a save whose write, sync
// or rename fails leaves the file the player had, and no temporary file.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "dax2/dax_file.h"
#include "dax2/dax_ini.h"
#include "file_faults.h"
#include "support/dax_probe.h"
#include "support/temp_dir.h"

namespace {

using filefaults::Call;

TEST(IniFaultTest, ASettingsFileIsReplacedWholeOrNotAtAll) {
    TempDir dir;
    const std::string original = "[scrolling]\ncursor_scroll_width=3\n";
    const std::string path = dir.write("user.ini", original);
    struct Case {
        const char* name;
        filefaults::Fault fault;
    };
    const Case cases[] = {
        {"the sync of the new file", {Call::Fsync, 1, EIO}},
        {"the rename over the old file", {Call::Rename, 1, ENOSPC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearConsole();
        DaxIniFile ini;
        ini.open(path.c_str());
        ini.setValue("scrolling", "cursor_scroll_width", "5");
        filefaults::arm(dir.path(), {c.fault});
        ini.save();
        filefaults::disarm();
        EXPECT_FALSE(ini.dirty());
        EXPECT_EQ(TempDir::read(path), original);
        EXPECT_FALSE(daxFileExists((path + ".tmp").c_str()));
        EXPECT_TRUE(loggedContaining("can't save config file " + path));
    }

    // Nothing failing, the new value takes the old file's place.
    DaxIniFile ini;
    ini.open(path.c_str());
    ini.setValue("scrolling", "cursor_scroll_width", "5");
    filefaults::arm(dir.path());
    ini.save();
    const std::vector<std::string> calls = filefaults::trace();
    filefaults::disarm();
    EXPECT_NE(TempDir::read(path).find("cursor_scroll_width=5"), std::string::npos);
    EXPECT_FALSE(daxFileExists((path + ".tmp").c_str()));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "rename");
}

}  // namespace
