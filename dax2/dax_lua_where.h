// Where a script wrote a value it gave a function of the program: Lua 5.1
// tells the line of a call (the line of its opening parenthesis), not the
// line of a field in a table constructor written over many lines, so an
// error about one field of a data model's call would name the call's first
// line. This finds the field's own line in the script's source, where the
// source shows it for sure.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

// A token of Lua 5.1 source: a name (keywords included), a string (its
// value, escapes read as Lua reads them), a number, or an operator, each
// with the line it begins on.
struct DaxLuaToken {
    enum Kind { kEnd, kName, kString, kNumber, kOp } kind = kEnd;
    std::string text;
    bool plain = true;  // a string written without escapes
    int line = 0;
};

// The tokens of source as Lua 5.1's lexer reads them (comments skipped,
// lines counted as it counts them, a first line beginning with '#'
// skipped), ending with a kEnd token. Where Lua's lexer would refuse the
// text (a string or a long bracket never closed) the tokens end, and bad,
// when given, is set.
std::vector<DaxLuaToken> daxLuaTokens(const std::string& source, bool* bad = nullptr);

// One step from a table to a value in it: a field name, or an element
// number when name is empty.
struct DaxLuaKey {
    std::string name;
    int element = 0;
};

// The place of a value among the arguments of a call: the argument's
// number, then the keys down to the value (none: the argument itself).
struct DaxLuaValuePath {
    int argument = 0;
    std::vector<DaxLuaKey> keys;
};

// The line in source (the text of a Lua script) of the value at path,
// given to the function named function by the one call of it whose
// opening parenthesis or brace stands on call_line. The argument must be
// written there as a table constructor, and each table on the way down as
// one in its field; where a step cannot be followed for sure (a table held
// in a variable, a field given twice, a key computed by the script, an
// element that a call's results may fill) the line of the last field
// reached is given. 0 when no field was reached: the value is the argument
// itself, it is missing, the call cannot be told from another on its line,
// or the source cannot be read as Lua.
int daxLuaSourceLine(const std::string& source, int call_line, const std::string& function,
                     const DaxLuaValuePath& path);

// The same for the script file at path (a file the world names, read with
// daxOpenWorldFile): 0 when it cannot be read or is longer than
// kDaxLuaWhereMaxBytes. It is read again for each error, work that no
// instruction counts: a lookup in a script of 1 MB took 15 ms (0.14 ms in
// the sample world's data model), so the bound keeps it to one step of
// the run's time limit.
constexpr size_t kDaxLuaWhereMaxBytes = 1u << 20;
int daxLuaFileLine(const char* path, int call_line, const std::string& function, const DaxLuaValuePath& value);

// Reads the script file at path (a file the world names, read with
// daxOpenWorldFile) into source: false when it cannot be read whole or is
// longer than kDaxLuaWhereMaxBytes.
bool daxLuaReadSourceFile(const char* path, std::string& source);

// Where a script's source sets its globals, read without running it.
struct DaxLuaGlobalAssignments {
    // For each global a statement assigns by its name (a target of an
    // assignment, "function name()", or "_G.name" and "_G['name']" as a
    // target), the lines of those statements, the target's line each. A
    // name where a local of that name is in scope is the local's.
    std::map<std::string, std::vector<int>> lines;
    // Whether the script may also set globals where its source does not
    // show which: by a computed name or through another way to the
    // globals (rawset, setfenv, getfenv, module, package, _G other than by
    // a constant field, require of a name it computes or of "_G" or
    // "package"), or in code it makes from text (loadstring, load); also
    // when the source cannot be read as Lua.
    bool hidden = false;
};
DaxLuaGlobalAssignments daxLuaGlobalAssignments(const std::string& source);

// The most bytes DaxLuaGlobalSites keeps for the globals' names, each name
// counted with kDaxLuaGlobalSiteBytes more for its entry: a script of many
// thousand globals assigned by name gets no line rather than megabytes of
// them.
constexpr size_t kDaxLuaMaxGlobalSiteBytes = 4u << 20;
constexpr size_t kDaxLuaGlobalSiteBytes = 64;

// Where the files of one Lua state assign its globals by their names,
// gathered file by file (daxLuaGlobalAssignments of each) as the state
// loads them, so that no file has to be read again for it.
class DaxLuaGlobalSites {
public:
    // Adds the statements of a file's source; file is the caller's number
    // for it, handed back by only.
    void add(size_t file, const DaxLuaGlobalAssignments& found);
    // The code may set globals where no statement shows which (a file not
    // read whole, or more names than are kept): no global has a line from
    // now on, and the names kept so far go.
    void giveUp();
    // The file and line of the one statement that assigns the global name
    // by its name; false when none or several do, or when the code may set
    // globals in another way.
    bool only(const std::string& name, size_t& file, int& line) const;
    bool gaveUp() const { return gave_up_; }
    // As made: no file added.
    void clear();

private:
    struct Site {
        size_t count = 0;
        size_t file = 0;
        int line = 0;
    };
    std::unordered_map<std::string, Site> sites_;
    size_t bytes_ = 0;
    bool gave_up_ = false;
};
