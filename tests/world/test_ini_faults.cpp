// A settings file is replaced whole or not at all: a save whose write, sync
// or rename fails leaves the file the player had, and no temporary file.
// The changes it could not write are told to the player and stay pending:
// every later opening of the file has them, and its next save writes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "dax2/dax_file.h"
#include "dax2/dax_ini.h"
#include "file_faults.h"
#include "support/dax_probe.h"
#include "support/temp_dir.h"

namespace {

using filefaults::Call;

// How many times the player was told that the settings of path were not saved.
int toldNotSaved(const std::string& path) {
    const std::vector<std::string> lines = consoleTexts();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& t) {
        return t.find("can't save the settings to " + path + ": ") != std::string::npos;
    }));
}

TEST(IniFaultTest, ASettingsFileIsReplacedWholeOrNotAtAll) {
    TempDir dir;
    const std::string original = "[scrolling]\ncursor_scroll_width=3\n";
    const std::string path = dir.write("user.ini", original);
    struct Case {
        const char* name;
        filefaults::Fault fault;
        const char* reason;
    };
    const Case cases[] = {
        {"the sync of the new file", {Call::Fsync, 1, EIO}, "Input/output error"},
        {"the rename over the old file", {Call::Rename, 1, ENOSPC}, "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearConsole();
        DaxIniFile ini;
        ini.open(path.c_str());
        ini.setValue("scrolling", "cursor_scroll_width", "5");
        filefaults::arm(dir.path(), {c.fault});
        EXPECT_FALSE(ini.save());
        filefaults::disarm();
        EXPECT_TRUE(ini.dirty());
        EXPECT_TRUE(daxIniPending(path));
        EXPECT_EQ(TempDir::read(path), original);
        EXPECT_FALSE(daxFileExists((path + ".tmp").c_str()));
        EXPECT_TRUE(loggedContaining("can't save config file " + path));
        EXPECT_TRUE(loggedContaining("can't save the settings to " + path + ": " + c.reason));
    }

    // Nothing failing, the new value takes the old file's place.
    DaxIniFile ini;
    ini.open(path.c_str());
    ini.setValue("scrolling", "cursor_scroll_width", "5");
    filefaults::arm(dir.path());
    EXPECT_TRUE(ini.save());
    const std::vector<std::string> calls = filefaults::trace();
    filefaults::disarm();
    EXPECT_NE(TempDir::read(path).find("cursor_scroll_width=5"), std::string::npos);
    EXPECT_FALSE(daxFileExists((path + ".tmp").c_str()));
    EXPECT_FALSE(daxIniPending(path));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "rename");
}

// The settings layers open and drop their files again and again: changes a
// file did not take come back with every opening, are tried again with
// every save, and are told once for each new change, not at every try.
TEST(IniFaultTest, ChangesTheFileDidNotTakeStayPendingUntilASaveWritesThem) {
    TempDir dir;
    const std::string path = dir.write("user.ini", "[system]\nfreq_autosave=2\n");
    const std::vector<filefaults::Fault> rename_fails = {{Call::Rename, 1, EACCES}};
    clearConsole();
    daxIniOpenOverlay(path.c_str());
    daxIniSetInt("system", "freq_autosave", 3);
    filefaults::arm(dir.path(), rename_fails);
    daxIniOpenOverlay(nullptr);
    filefaults::disarm();
    EXPECT_TRUE(daxIniPending(path));
    EXPECT_EQ(toldNotSaved(path), 1);

    // Opened again: the change is there, and closing tries it again,
    // without telling the player again.
    daxIniOpenOverlay(path.c_str());
    EXPECT_EQ(daxIniGetInt("system", "freq_autosave", 0), 3);
    EXPECT_TRUE(daxIniOverlay().dirty());
    filefaults::arm(dir.path(), rename_fails);
    daxIniOpenOverlay(nullptr);
    filefaults::disarm();
    EXPECT_EQ(toldNotSaved(path), 1);

    // A new change that fails is told.
    daxIniOpenOverlay(path.c_str());
    daxIniSetString("daxk", "render", "gl");
    filefaults::arm(dir.path(), rename_fails);
    daxIniOpenOverlay(nullptr);
    filefaults::disarm();
    EXPECT_EQ(toldNotSaved(path), 2);
    EXPECT_EQ(TempDir::read(path), "[system]\nfreq_autosave=2\n");

    // The disk takes them at the next opening and closing.
    daxIniOpenOverlay(path.c_str());
    daxIniOpenOverlay(nullptr);
    EXPECT_FALSE(daxIniPending(path));
    const std::string saved = TempDir::read(path);
    EXPECT_NE(saved.find("freq_autosave=3"), std::string::npos) << saved;
    EXPECT_NE(saved.find("render=gl"), std::string::npos) << saved;
    daxIniOpenOverlay(path.c_str());
    EXPECT_FALSE(daxIniOverlay().dirty());
    EXPECT_EQ(daxIniGetInt("system", "freq_autosave", 0), 3);
    daxIniOpenOverlay(nullptr);
    EXPECT_EQ(toldNotSaved(path), 2);
}

}  // namespace
