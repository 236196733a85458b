// The program's entry: it reads its command line, then works in the folder
// of its own files, where "zor.ini" and the data folder are. Checking a
// world needs no display: nothing of the interface starts for it, beyond
// the display part's loading of the fonts and the background image the
// settings name.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "dax2/dax_display.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_platform.h"
#include "rn_check_world.h"
#include "rn_command_line.h"
#include "rn_gui_startup.h"

int main(int argc, char** argv) {
    const RnCommandLine line = rnParseCommandLine(argc, argv);
    switch (line.action) {
    case RnCommandLine::kUsageError:
        std::fprintf(stderr, "zor: %s\nTry 'zor --help' for the options.\n", line.error.c_str());
        return 2;
    case RnCommandLine::kHelp:
        std::fputs(rnUsageText().c_str(), stdout);
        return 0;
    case RnCommandLine::kVersion:
        std::printf("zor %s\n", kRnVersionText);
        return 0;
    case RnCommandLine::kCheckWorld:
    case RnCommandLine::kPlay:
        break;
    }
    // A data folder named relative to where the program was started.
    std::string folder = line.data_folder;
    if (!folder.empty() && folder[0] != '/') {
        char* cwd = getcwd(nullptr, 0);
        if (cwd != nullptr) folder = std::string(cwd) + "/" + folder;
        free(cwd);
    }
    // The program's files lie beside it in the build folder, and where the
    // install put them relative to it when installed (ZOR_INSTALLED_FILES).
    const std::string dir = daxFindProgramDir(daxExecutableDir(), "zor.ini", ZOR_INSTALLED_FILES);
    daxSetProgramDir(dir);
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
        return 1;
    }
    if (line.action == RnCommandLine::kCheckWorld) {
        // The fonts and the background image are the display part's to
        // load: the check loads them through it, as the game's start does.
        daxSetStartupFilesHook(DaxDisplay::loadStartupFilesAlone);
        return rnCheckWorldProgram("zor.ini", folder, line.days, stdout, stderr);
    }
    const std::string self = daxExecutablePath();
    const int status = rnRunProgram(self.empty() ? argv[0] : self.c_str());
    // The game was kept and everything given back: the program now ends by
    // the signal that asked it to, as its sender expects.
    if (const int sig = DaxEndSignals::caught()) DaxEndSignals::endBy(sig);
    return status;
}
