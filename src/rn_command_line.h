// The program's command line: without arguments it plays the game;
// --check-world checks a world instead, --help and --version print and
// end. Anything else is a usage error, and the game does not start.
#pragma once

#include <cstdint>
#include <string>

struct RnCommandLine {
    enum Action { kPlay, kCheckWorld, kHelp, kVersion, kUsageError };
    Action action = kPlay;
    // --check-world: the data folder as given (empty: the game's own data
    // folders) and the game days each map is played.
    std::string data_folder;
    uint32_t days = 0;
    // kUsageError: what is wrong, in a few words.
    std::string error;
};

// The most game days --days takes: ten game years.
constexpr uint32_t kRnCheckMaxDays = 3650;

// Reads the arguments after the program's name.
RnCommandLine rnParseCommandLine(int argc, const char* const* argv);

// What --help prints.
std::string rnUsageText();
