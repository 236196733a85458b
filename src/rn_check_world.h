// The world checker behind "zor --check-world": loads a world as the
// loading screen does, with the game's own limits, then every map the
// new-game screen would list or leave out, each with its model check and
// its trigger, plays each for some game days headless, and reports every
// problem it meets in the form of a compiler's messages ("FILE:LINE:
// error: TEXT", the file relative to its data folder), then a summary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "rn_lua_loader.h"

// One problem, for the world's author.
struct RnCheckProblem {
    bool error = true;  // else a warning
    std::string file;   // relative to its data folder; empty when unknown
    int line = 0;       // 0: no line known
    std::string text;
};

// The problem a text of the program tells of (a Lua error, a raised
// error, a log line): at the position the text names, else in file; the
// file named relative to the data folder it lies in, as is every path of
// the text inside one.
RnCheckProblem rnProblemOfText(bool error, const std::string& text, const std::string& file);
// A problem as the checker prints it, as compilers do: "FILE:LINE: error:
// TEXT", "FILE: error: TEXT" without a line, "error: TEXT" without a file.
std::string rnProblemLine(const RnCheckProblem& problem);

// A problem's position as the program's texts carry it: "<script>:<line>: "
// (Lua's errors cut the script's name to "...<end>" when long), or none;
// for require's text of a module that failed to load, that of the
// module's own error.
struct RnTextPosition {
    std::string file;  // as the text names it; empty: none
    int line = 0;
    std::string rest;  // the text after the position
};
RnTextPosition rnSplitTextPosition(const std::string& text);

// What the checker warns of a script's run that is near a limit. Its time
// depends on the machine: a run that took more than half of its time may
// meet the limit on a slower one. Its instructions and memory do not (the
// same world takes the same on every machine), so only a run past nine
// tenths of such a limit is told: a little more of what it works on (a
// larger map, more types, more data kept) stops it there.
std::vector<std::string> rnUsageWarnings(const RnWorldLoader::Usage& usage);

// How many game days the checker plays each map unless told otherwise.
constexpr uint32_t kRnCheckDays = 30;

// The checker. It runs on the settings the caller has read (the data
// folders, the scripts' names, the texts) and the scripts' clock the
// program has; it prints each problem to err as it meets it and the
// summary to out. One checks at a time (it hooks the log and the image
// files while it checks).
class RnWorldChecker {
public:
    RnWorldChecker(std::FILE* out, std::FILE* err);
    ~RnWorldChecker();
    RnWorldChecker(const RnWorldChecker&) = delete;
    RnWorldChecker& operator=(const RnWorldChecker&) = delete;

    // Checks the world and plays each map for days game days. Returns the
    // exit status: 0 when no error was found, 1 when one was.
    int check(uint32_t days);
    // Reports a problem found outside the check (the texts of the
    // language), from the program's text of it: at the position the text
    // names, else in file.
    void reportText(bool error, const std::string& text, const std::string& file);
    // Reads the language's texts as the game does before the check
    // (RnHeadlessWorld::readTexts), reporting the slips of the language
    // file at their lines. A language file that cannot be read stops the
    // game as it starts: its text is returned (empty when the texts were
    // read), for the caller to end the check as a setting would.
    std::string readTexts();

    // Every problem reported, in order (repeats left out).
    const std::vector<RnCheckProblem>& problems() const;
    size_t errors() const;
    size_t warnings() const;

    struct State;

private:
    State* state_;
};

// The data folder a world's author named, as an absolute path ending in
// '/': false, with why ("no such data folder", "the data folder cannot be
// read: <reason>"), when it is not there or cannot be listed and read.
bool rnWorldFolder(const std::string& given, std::string& folder, std::string& why);

// zor --check-world: reads the game's settings from base_ini (with the
// user's ini over it, as the game does) and loads the fonts and the
// background image they name through the program's hook
// (RnHeadlessWorld::readSettings; without the hook they are not checked),
// then, with data_folder, when not empty, as the only data folder, checks
// the world. Returns the exit status: 2 for a data folder that is not there
// or cannot be read, or settings the game would not start with.
int rnCheckWorldProgram(const std::string& base_ini, const std::string& data_folder, uint32_t days,
                        std::FILE* out, std::FILE* err);
