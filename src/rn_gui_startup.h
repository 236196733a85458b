// The program from start to end: display, screens, game loop and the game's
// configuration, run in the working directory that holds "zor.ini".
#pragma once

#include <functional>

class DaxGameLoop;

// Runs the program. drive replaces the loop's run() (tests step the loop
// themselves); it gets the loop after all settings are read. Returns the
// program's exit status: 0, or 1 when a DaxException reached it (a world's
// script, a file or a setting that cannot be used), whose message it
// reports alone (daxReportFatalError) before it cleans up as usual. While
// it runs, SIGTERM, SIGHUP and SIGINT end the game as closing the window
// does (DaxEndSignals); DaxEndSignals::caught() then names the first one.
int rnRunProgram(const char* program_path, const std::function<void(DaxGameLoop&)>& drive = {});

// The version text the window title, the version dialog and --version
// show: the project's version and the day of the build, as
// "0.11.1.22 \"Dec 13 2026\"" (rn_version.cpp).
extern const char* const kRnVersionText;
