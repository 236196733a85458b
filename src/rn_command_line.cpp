/*
 * Turns the arguments into one RnCommandLine in a single pass that stops at the first slip with a
 * usage error. --help and --version must stand alone and return at once. --check-world, --days and
 * at most one data folder are gathered, and after "--" every argument counts as a data folder,
 * even one that starts with a dash. Rules that need the whole line are checked after the loop:
 * --days or a folder without --check-world, and the default days. rnUsageText builds its limits
 * from the same constants the parser checks.
 */
#include "rn_command_line.h"

#include <cerrno>
#include <cstdlib>

#include "rn_check_world.h"

namespace {

RnCommandLine usageError(const std::string& error) {
    RnCommandLine line;
    line.action = RnCommandLine::kUsageError;
    line.error = error;
    return line;
}

// A whole number of days from 1 to kRnCheckMaxDays, digits only.
bool readDays(const std::string& text, uint32_t& days) {
    // Nine digits at most keeps strtoul's result well inside unsigned long before the range check.
    // For example "0030" reads as 30, while "+5" and "-1" fail the digit test and "3651" fails the
    // range.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long n = std::strtoul(text.c_str(), nullptr, 10);
    if (n < 1 || n > kRnCheckMaxDays) return false;
    days = static_cast<uint32_t>(n);
    return true;
}

}  // namespace

RnCommandLine rnParseCommandLine(int argc, const char* const* argv) {
    RnCommandLine line;
    bool check = false;
    bool days_given = false;
    bool folder_given = false;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!options_end && arg == "--") {
            options_end = true;
        } else if (!options_end && (arg == "--help" || arg == "-h")) {
            // Any other argument, even a "--", makes this a usage error, wherever it stands.
            if (argc != 2) return usageError("--help takes nothing else");
            line.action = RnCommandLine::kHelp;
            return line;
        } else if (!options_end && arg == "--version") {
            if (argc != 2) return usageError("--version takes nothing else");
            line.action = RnCommandLine::kVersion;
            return line;
        } else if (!options_end && arg == "--check-world") {
            if (check) return usageError("--check-world given twice");
            check = true;
        } else if (!options_end && (arg == "--days" || arg.compare(0, 7, "--days=") == 0)) {
            if (days_given) return usageError("--days given twice");
            std::string value;
            if (arg == "--days") {
                if (i + 1 >= argc) return usageError("--days needs a number of game days");
                // The next argument is taken as the value even when it starts with a dash, so
                // "--days --check-world" is reported as a bad number, not as a missing one.
                value = argv[++i];
            } else {
                value = arg.substr(7);
            }
            if (!readDays(value, line.days)) {
                return usageError("--days " + value + ": expected a whole number of game days from 1 to " +
                                  std::to_string(kRnCheckMaxDays));
            }
            days_given = true;
        } else if (!options_end && !arg.empty() && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else {
            if (folder_given) return usageError("one data folder at most: " + arg);
            // An empty argument reaches this branch both before and after "--", since the option
            // test above needs a first character.
            if (arg.empty()) return usageError("an empty data folder name");
            line.data_folder = arg;
            folder_given = true;
        }
    }
    // Without --check-world and without these, the action stays kPlay with days 0.
    if (!check && (days_given || folder_given)) return usageError("--days and a data folder go with --check-world");
    if (check) {
        line.action = RnCommandLine::kCheckWorld;
        // A --days given on the line is kept; only a missing one takes the default.
        if (!days_given) line.days = kRnCheckDays;
    }
    return line;
}

std::string rnUsageText() {
    return "usage: zor [OPTION]\n"
           "Without an option, plays the game.\n"
           "\n"
           "  --check-world [DATA_FOLDER]\n"
           "                  checks a world without a display: loads it as the game does,\n"
           "                  every map too, and plays each map for some game days. Prints\n"
           "                  each problem on standard error as FILE:LINE: error: TEXT, or\n"
           "                  FILE:LINE: warning: TEXT for what the game only warns of\n"
           "                  (FILE: alone when no line is known), then a summary on\n"
           "                  standard output. DATA_FOLDER: the world's data folder, the\n"
           "                  only one searched (default: the game's data folders). Exit\n"
           "                  status 0 when no error was found, 1 when one was, 2 for\n"
           "                  wrong usage or a data folder that is not there or cannot be\n"
           "                  read.\n"
           "  --days N, --days=N\n"
           "                  with --check-world: the game days each map is played, from\n"
           "                  1 to " +
           std::to_string(kRnCheckMaxDays) + " (default " + std::to_string(kRnCheckDays) +
           ")\n"
           "  --help          prints this text\n"
           "  --version       prints the version and the day it was built\n";
}
