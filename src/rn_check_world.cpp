#include "rn_check_world.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <lua.h>
}

#include "dax2/dax_error.h"
#include "dax2/dax_file.h"
#include "dax2/dax_image_file.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_lua_budget.h"
#include "dax2/dax_msg.h"
#include "dax2/dax_lua_source.h"
#include "nex/texcept.h"
#include "rn.h"
#include "rn_headless.h"
#include "rn_lua_loader.h"
#include "rn_lua_names.h"
#include "rn_map_list.h"
#include "rn_trigger.h"

namespace {

// At most this many problems are printed in one run; the rest are counted.
// A script that logs in a loop may log thousands of lines.
constexpr size_t kMaxPrinted = 1000;

// A trigger that has failed this often on one map has said what it has to
// say; the map's play stops there, so that a trigger that loops without
// end costs a few of its time limits rather than one a run.
constexpr int kMaxTriggerFailures = 3;

// The share of a limit on instructions or memory past which a script is
// near it (these take the same on every machine).
constexpr double kNearLimit = 0.9;

// Lines the program logs to echo a failure that the checker takes from
// the loader itself (the runner's "LUA ERR", the trigger's loading, a
// function the trigger calls that its script does not define).
const char* const kEchoLines[] = {"LUA ERR: ", "error loading script ", "LUA function "};

bool startsWith(const std::string& text, const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; }

bool isFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "name:digits:" at the start of text (the name up to the first such
// colon); npos when there is none.
bool luaPosition(const std::string& text, RnTextPosition& out) {
    for (size_t colon = text.find(':'); colon != std::string::npos; colon = text.find(':', colon + 1)) {
        if (colon == 0) continue;
        size_t end = colon + 1;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        if (end == colon + 1 || end >= text.size() || text[end] != ':' || end - colon > 10) continue;
        out.file = text.substr(0, colon);
        out.line = std::atoi(text.c_str() + colon + 1);
        out.rest = text.substr(end + 1);
        if (!out.rest.empty() && out.rest[0] == ' ') out.rest.erase(0, 1);
        return true;
    }
    return false;
}

std::string megabytes(size_t bytes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return buf;
}

std::string seconds(uint32_t ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f s", ms / 1000.0);
    return buf;
}

std::string percent(double part, double whole) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f%%", whole > 0 ? 100.0 * part / whole : 0.0);
    return buf;
}

// What a script took of its limits, for the summary. The instructions
// are those the limit counted, which counts Lua's in steps: one run of a
// script in a state of its own counts the same each time, but a run in a
// state that ran before (the trigger's) goes on from where the count of
// the runs before it left off, so that its figure depends on them by up
// to a step. Of such runs only the share of the limit is given
// (counts = false), which so little does not change.
std::string usageText(const RnWorldLoader::Usage& u, bool counts = true) {
    const std::string instructions =
        counts ? std::to_string(u.instructions) + " instructions (" + percent(u.instructions, u.instruction_limit) + ")"
               : percent(u.instructions, u.instruction_limit) + " of " + std::to_string(u.instruction_limit) +
                     " instructions";
    return seconds(u.ms) + " (" + percent(u.ms, u.ms_limit) + " of " + seconds(u.ms_limit) + "), " + instructions +
           ", " + megabytes(u.memory) + " (" + percent(u.memory, u.memory_limit) + " of " + megabytes(u.memory_limit) +
           ")";
}

// What the check of a map, in a process of its own, sends back: records
// of a kind byte, the length of the fields (4 bytes) and the fields, each
// number in 8 bytes and each text its length and bytes, least
// significant byte first.
class Record {
public:
    explicit Record(char kind) : data_(5, '\0') { data_[0] = kind; }
    Record& number(uint64_t v) {
        for (int i = 0; i < 8; ++i) data_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Record& text(const std::string& t) {
        number(t.size());
        data_ += t;
        return *this;
    }
    Record& usage(const RnWorldLoader::Usage& u) {
        return number(u.script).number(u.ms).number(u.ms_limit).number(u.instructions).number(u.instruction_limit)
            .number(u.memory).number(u.memory_limit);
    }
    // Writes it whole; false when the reader is gone.
    bool send(int fd) {
        const size_t length = data_.size() - 5;
        for (int i = 0; i < 4; ++i) data_[1 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
        for (size_t done = 0; done < data_.size();) {
            const ssize_t n = ::write(fd, data_.data() + done, data_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    std::string data_;
};

// Reads the fields of one record; a field past its end reads as 0 or "".
class RecordFields {
public:
    RecordFields(const char* data, size_t size) : data_(data), size_(size) {}
    uint64_t number() {
        uint64_t v = 0;
        if (size_ - at_ < 8) {
            at_ = size_;
            return 0;
        }
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(data_[at_ + i])) << (8 * i);
        at_ += 8;
        return v;
    }
    std::string text() {
        const uint64_t n = number();
        if (n > size_ - at_) {
            at_ = size_;
            return "";
        }
        std::string t(data_ + at_, static_cast<size_t>(n));
        at_ += static_cast<size_t>(n);
        return t;
    }
    RnWorldLoader::Usage usage() {
        RnWorldLoader::Usage u;
        u.script = number() != 0;
        u.ms = static_cast<uint32_t>(number());
        u.ms_limit = static_cast<uint32_t>(number());
        u.instructions = static_cast<unsigned long>(number());
        u.instruction_limit = static_cast<unsigned long>(number());
        u.memory = static_cast<size_t>(number());
        u.memory_limit = static_cast<size_t>(number());
        return u;
    }

private:
    const char* data_;
    size_t size_;
    size_t at_ = 0;
};

// How a process that was waited for ended, in words.
std::string endedText(int status) {
    if (WIFEXITED(status)) return "it ended with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const char* name = ::strsignal(WTERMSIG(status));
        return std::string("it was ended by signal ") + std::to_string(WTERMSIG(status)) +
               (name != nullptr ? std::string(" (") + name + ")" : std::string());
    }
    return "it ended";
}

// How the checker names the files of the data folders and the texts that
// name them; the game names a failing script the same way.
struct RnCheckNames {
    // Whether more than one data folder is searched.
    bool several_folders = false;

    // The data folder that holds a file the program names (an absolute
    // path, a name as a world gives it, or one Lua cut to "...<end>": the
    // longest end of it that names a file of a data folder), and the
    // file's name relative to that folder; no folder when none holds it.
    struct Located {
        std::string folder;
        std::string name;
    };
    Located locate(const std::string& name) const {
        if (startsWith(name, "...")) {
            const std::string tail = name.substr(3);
            for (size_t from = 0; from < tail.size(); from = tail.find('/', from) + 1) {
                const std::string end = tail.substr(from);
                for (const std::string& dir : dax_config.search_path_) {
                    if (isFile(dir + end)) return Located{dir, end};
                }
                if (tail.find('/', from) == std::string::npos) break;
            }
            return Located{"", name};
        }
        std::string in_folder;
        if (daxWorldFileName(name, in_folder)) return Located{name.substr(0, name.size() - in_folder.size()), in_folder};
        const std::string given = startsWith(name, "./") ? name.substr(2) : name;
        if (given.empty() || given[0] == '/') return Located{"", given};
        // As the game finds it: in the first data folder that holds it.
        struct stat st;
        for (const std::string& dir : dax_config.search_path_) {
            if (::stat((dir + given).c_str(), &st) == 0) return Located{dir, given};
        }
        return Located{"", given};
    }
    // A file's name as the checker prints it: relative to the data folder
    // it lies in, or, when several data folders are searched, with that
    // folder in front, so that it says which one holds it.
    std::string relative(const std::string& name) const {
        const Located at = locate(name);
        return several_folders && !at.folder.empty() ? at.folder + at.name : at.name;
    }
    // The text with every path inside a data folder named relative to it
    // (unless several are searched).
    std::string relativeText(std::string text) const {
        if (several_folders) return text;
        for (const std::string& dir : dax_config.search_path_) {
            if (dir.size() < 2 || dir[0] != '/') continue;
            for (size_t at = text.find(dir); at != std::string::npos; at = text.find(dir, at)) {
                const size_t after = at + dir.size();
                if (after < text.size() && text[after] != ' ' && text[after] != ',') {
                    text.erase(at, dir.size());
                } else {
                    at = after;
                }
            }
        }
        return text;
    }
    RnCheckProblem problemOf(bool error, const std::string& text, const std::string& file) const {
        const RnTextPosition pos = rnSplitTextPosition(text);
        // Lua's name of a chunk of text ("[string ...]") is no file.
        if (pos.file.empty() || pos.file[0] == '[') {
            // A text that begins with the name of the file it is reported
            // in says it once.
            const size_t colon = text.find(": ");
            const bool named = colon != std::string::npos && !file.empty() && relative(text.substr(0, colon)) == file;
            return RnCheckProblem{error, file, 0, relativeText(named ? text.substr(colon + 2) : text)};
        }
        return RnCheckProblem{error, relative(pos.file), pos.line, relativeText(pos.rest)};
    }
};

// Whether more than one of the data folders of the search path is there.
bool severalDataFolders() {
    size_t folders = 0;
    for (const std::string& dir : dax_config.search_path_) {
        struct stat st;
        folders += ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return folders > 1;
}

}  // namespace

RnTextPosition rnSplitTextPosition(const std::string& text) {
    // require's text for a module that failed to load ("error loading
    // module 'm' from file '<path>':\n\t<why>") is about the module's own
    // file: where why names its position, that is the text's.
    const char* const module = "error loading module '";
    const size_t inner = text.find("':\n\t");
    if (startsWith(text, module) && inner != std::string::npos) {
        const RnTextPosition why = rnSplitTextPosition(text.substr(inner + 4));
        if (!why.file.empty()) return why;
    }
    RnTextPosition pos;
    if (!luaPosition(text, pos)) return RnTextPosition{"", 0, text};
    // A raised error outside any script knows a stale line at most.
    if (pos.file == "unknown") return RnTextPosition{"", 0, pos.rest};
    return pos;
}

// --- the checker's state ------------------------------------------------------

struct RnWorldChecker::State : RnCheckNames {
    // One stage of the summary: a script run or a check.
    struct Stage {
        std::string title;
        std::string file;
        std::string result = "not run";
        RnWorldLoader::Usage usage;
    };
    struct Map {
        std::string name;
        std::string file;
        std::vector<Stage> stages;
        uint32_t days = 0;
        std::string play = "not played";
        std::string trigger_idle;  // why the trigger does not run (its script or function missing)
        int trigger_runs = 0;
        int trigger_failures = 0;
        RnWorldLoader::Usage trigger_most;  // the most any one run took of each
    };
    struct Image {
        std::string format;
        int64_t width = 0;
        int64_t height = 0;
    };
    struct Logged {
        int level;
        int kind;
        bool raised;
        std::string text;
        // The script line whose call of the program logged it, if any.
        std::string chunk;
        int line = 0;
    };

    // The trigger's job as the game runs it, timed and watched.
    class TickServices : public RnTriggerTickServices {
    public:
        explicit TickServices(State& state) : state_(state) {}
        DaxGameTime runScriptJob(const RnObjectID& job, DaxGameTime t) override {
            const uint32_t start = DaxLuaBudget::now();
            const DaxGameTime next = RnTriggerTickServices::runScriptJob(job, t);
            state_.triggerRan(DaxLuaBudget::now() - start);
            return next;
        }

    private:
        State& state_;
    };

    State(std::FILE* o, std::FILE* e) : out(o), err(e), services(*this) {}

    std::FILE* out;
    std::FILE* err;
    TickServices services;
    std::vector<RnCheckProblem> problems;
    std::set<std::string> seen;
    size_t errors = 0;
    size_t warnings = 0;
    size_t unprinted = 0;
    std::vector<Stage> world_stages;
    std::vector<Map> maps;
    Map* playing = nullptr;
    std::map<std::string, Image> images;
    std::vector<Logged> logged;
    // In the process that checks one map: where its problems go, to be
    // printed by the checker's own process; -1 there.
    int parent_fd = -1;
    // The syntax errors found when every script was compiled on its own,
    // each with the file's name in its data folder and whether it was
    // printed: when the world runs the file, or after the check, as an
    // error when the world runs or names the file, else as a warning.
    struct SyntaxError {
        RnCheckProblem problem;
        std::string name;
        bool printed = false;
    };
    std::vector<SyntaxError> syntax_errors;
    // While the scripts are compiled: their loading is no run of the world.
    bool compiling = false;
    // The Lua files the world ran (loaded to run), by their names in their
    // data folders, here and in each map's process.
    std::set<std::string> ran;

    static State* active;
    // While one lives, the checker sees what the program logs (errors, and
    // the warnings of the world's scripts and of the program, whatever the
    // user's settings log) and the images it opens.
    class Listening {
    public:
        explicit Listening(State& state)
            : level_(dax_config.debug_level_), types_(dax_config.debug_ltype_) {
            DAX_ASSERT(active == nullptr);
            dax_config.debug_level_ = 1;
            dax_config.debug_ltype_ = 1;
            active = &state;
            log_hook_ = daxSetLogHook(logHook);
            image_hook_ = daxSetWorldImageHook(imageHook);
            source_hook_ = daxSetLuaSourceHook(sourceHook);
        }
        ~Listening() {
            daxSetLuaSourceHook(source_hook_);
            daxSetWorldImageHook(image_hook_);
            daxSetLogHook(log_hook_);
            active = nullptr;
            dax_config.debug_level_ = level_;
            dax_config.debug_ltype_ = types_;
        }
        Listening(const Listening&) = delete;
        Listening& operator=(const Listening&) = delete;

    private:
        int level_;
        int types_;
        DaxLogHook log_hook_ = nullptr;
        DaxWorldImageHook image_hook_ = nullptr;
        DaxLuaSourceHook source_hook_ = nullptr;
    };
    static void logHook(int level, int kind, bool raised, const char* text) {
        // What is only traced (levels past 1, other kinds than the world
        // scripts' and errors) is no problem to report.
        if (active && (level == 0 || (level == 1 && (kind & 1) != 0))) {
            Logged l{level, kind, raised, text, "", 0};
            // A line a script's call logged (its logerr, a function's
            // warning) is that call's problem, where the text names no
            // position of its own.
            if (!raised) daxErrorCaller(l.chunk, l.line);
            active->logged.push_back(std::move(l));
        }
    }
    static void imageHook(const DaxWorldImage& image, const char* warning) {
        if (!active) return;
        const std::string file = active->relative(image.path());
        active->images[file] = Image{daxImageFormatName(image.format()), image.width(), image.height()};
        if (warning[0] != '\0') active->report(false, file, 0, warning);
    }

    static void sourceHook(const char* path) {
        if (!active || active->compiling) return;
        try {
            active->noteRan(active->locate(path).name);
        } catch (...) {
            // A file the checker cannot note is at worst told as one the
            // world does not run; the loading goes on.
        }
    }

    // Notes a file the world ran: its syntax error, if any, is the world's
    // error, told now. A map's process tells the checker's.
    void noteRan(const std::string& name) {
        if (!ran.insert(name).second) return;
        if (parent_fd >= 0) {
            Record('R').text(name).send(parent_fd);
            return;
        }
        for (SyntaxError& e : syntax_errors) {
            if (e.name == name && !e.printed) {
                e.printed = true;
                print(e.problem);
            }
        }
    }

    // Whether an error says again, at its position, what a syntax error
    // found before said: the stage that ran the script (or a script that
    // ran it), a map left out of the new-game list for it.
    bool repeatsSyntaxError(const std::string& file, int line, const std::string& text) const {
        for (const SyntaxError& e : syntax_errors) {
            const RnCheckProblem& p = e.problem;
            if (p.file == file && p.line == line && text.find(p.text) != std::string::npos) return true;
        }
        return false;
    }

    void report(bool error, const std::string& file, int line, const std::string& text) {
        if (error && repeatsSyntaxError(file, line, text)) return;
        print(RnCheckProblem{error, file, line, text});
    }
    // Prints a problem (once), or in a map's process sends it to be printed.
    void print(const RnCheckProblem& p) {
        const bool error = p.error;
        const std::string& file = p.file;
        const int line = p.line;
        const std::string& text = p.text;
        std::string key = file + ":" + std::to_string(line) + ":" + (error ? "e:" : "w:") + text;
        if (!seen.insert(std::move(key)).second) return;
        if (parent_fd >= 0) {
            Record('P').number(error).text(file).number(static_cast<uint32_t>(line)).text(text).send(parent_fd);
            return;
        }
        (error ? errors : warnings) += 1;
        if (problems.size() >= kMaxPrinted) {
            ++unprinted;
            return;
        }
        problems.push_back(RnCheckProblem{error, file, line, text});
        std::fflush(out);
        std::fprintf(err, "%s\n", rnProblemLine(problems.back()).c_str());
        std::fflush(err);
    }
    // A text of the program (a Lua error, a raised error, a log line) as a
    // problem: at the position it names, else in file.
    void reportText(bool error, const std::string& text, const std::string& file) {
        const RnCheckProblem p = problemOf(error, text, file);
        report(p.error, p.file, p.line, p.text);
    }

    // Reports what was logged since the last call: errors the program only
    // logs, and its warnings. Lines that only echo failure (a step's error,
    // reported from the loader) are left out.
    void reportLogged(const std::string& file, const std::string& failure) {
        reportLogged(file, failure.empty() ? std::vector<std::string>() : std::vector<std::string>{failure});
    }
    void reportLogged(const std::string& file, const std::vector<std::string>& failures) {
        std::vector<Logged> lines;
        lines.swap(logged);
        for (const Logged& l : lines) {
            if (l.raised) continue;
            bool echo = false;
            for (const std::string& f : failures) echo = echo || l.text.find(f) != std::string::npos;
            for (const char* e : kEchoLines) echo = echo || (!failures.empty() && startsWith(l.text, e));
            if (echo) continue;
            const std::string text = startsWith(l.text, kEchoLines[0]) ? l.text.substr(std::strlen(kEchoLines[0])) : l.text;
            if (l.line > 0 && rnSplitTextPosition(text).file.empty()) {
                report(l.level == 0, relative(l.chunk), l.line, relativeText(text));
            } else {
                reportText(l.level == 0, text, file);
            }
        }
    }

    // A script near one of its limits (rnUsageWarnings).
    void reportUsage(const std::string& file, const RnWorldLoader::Usage& u) {
        for (const std::string& warning : rnUsageWarnings(u)) report(false, file, 0, warning);
    }

    // The file a step of the loader runs.
    static std::string stepFile(RnWorldLoader::Step step, const std::string& map_script) {
        switch (step) {
        case RnWorldLoader::kInitialData: return dax_config.initial_loader_;
        case RnWorldLoader::kIcons: return dax_config.icon_loader_;
        case RnWorldLoader::kDataModel:
        case RnWorldLoader::kModelCheck: return grn_config.datamodel_;
        case RnWorldLoader::kMap: return map_script;
        case RnWorldLoader::kTrigger: return grn_trigger.scriptFile();
        default: return "";
        }
    }
    static const char* stepTitle(RnWorldLoader::Step step) {
        switch (step) {
        case RnWorldLoader::kInitialData: return "initial data";
        case RnWorldLoader::kIcons: return "icons";
        case RnWorldLoader::kDataModel: return "data model";
        case RnWorldLoader::kMap: return "map script";
        case RnWorldLoader::kModelCheck: return "model check";
        case RnWorldLoader::kTrigger: return "trigger";
        default: return "";
        }
    }

    // Compiles every Lua file of the data folders on its own, as the game
    // reads a script (within a run's limits), and reports each syntax
    // error: so that one run finds them all, also in a script that an
    // earlier stage's failure keeps from running. A file that a folder
    // before it hides is the one the game does not read. Only syntax errors
    // are reported here: a file that cannot be read, or a parse past a
    // limit, is the concern of the stage that runs it.
    void compileScripts() {
        compiling = true;
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{compiling};
        std::set<std::string> names;
        for (const std::string& dir : dax_config.search_path_) {
            std::error_code ec;
            namespace fs = std::filesystem;
            for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
                 !ec && it != end; it.increment(ec)) {
                std::error_code kind;
                if (it->path().extension() == ".lua" && it->is_regular_file(kind)) {
                    names.insert(it->path().lexically_relative(dir).string());
                }
            }
        }
        if (names.empty()) return;
        RnLuaPreloader compiler;
        try {
            compiler.init();
        } catch (const DaxException& e) {
            reportText(true, e.what(), "");
            return;
        }
        lua_State* L = compiler.state();
        for (const std::string& name : names) {
            const int top = lua_gettop(L);
            int rc = 0;
            {
                DaxLuaBudget::Run run(compiler.budget());
                rc = daxLuaLoadSourceFile(L, name.c_str());
            }
            compiler.budget().collectAfterRefusal();
            if (rc == LUA_ERRSYNTAX) {
                const char* text = lua_tostring(L, -1);
                syntax_errors.push_back(
                    SyntaxError{problemOf(true, text != nullptr ? text : "syntax error", relative(name)), name});
            }
            lua_settop(L, top);
        }
        compiler.close();
        logged.clear();
    }

    // Tells the syntax errors the world's runs did not meet: an error in a
    // file the world runs or names, else a warning that says what the
    // check knows of it. The world names a file that has a fixed role (the
    // main menu's data, the icons, the data model, a map script), and one
    // that a file it runs or names gives by a literal to dofile, dofileopt,
    // loadfile, require or set_trigger (rnLuaFilesNamed): so a script that
    // an earlier failure kept from running is still the world's. A file
    // reached only by a name the script makes ("ev" .. "ents.lua", a
    // table's element) is named by none: the check knows it only if it ran.
    void settleSyntaxErrors() {
        std::set<std::string> named = ran;
        for (const std::string* fixed : {&dax_config.initial_loader_, &dax_config.icon_loader_, &grn_config.datamodel_}) {
            named.insert(locate(*fixed).name);
        }
        for (const SyntaxError& e : syntax_errors) {
            const bool map_script = startsWith(e.name, "maps/") && e.name.find('/', 5) == std::string::npos;
            if (map_script) named.insert(e.name);
        }
        // The files whose text was searched, and those to search.
        std::set<std::string> searched;
        for (bool found = true; found;) {
            found = false;
            const std::set<std::string> to_search = named;
            for (const std::string& name : to_search) {
                if (!searched.insert(name).second) continue;
                for (const std::string& file : rnLuaFilesNamed(worldFileText(name))) {
                    found = named.insert(locate(file).name).second || found;
                }
            }
        }
        for (SyntaxError& e : syntax_errors) {
            if (e.printed) continue;
            e.printed = true;
            if (named.count(e.name) != 0) {
                print(e.problem);
            } else {
                print(RnCheckProblem{false, e.problem.file, e.problem.line,
                                     e.problem.text + ": no script the check ran reads this file, and none names it; "
                                                      "a script that reaches it by a computed name fails here"});
            }
        }
    }
    // The text of a file of the world (by its name in its data folder), or
    // "" when it cannot be read.
    static std::string worldFileText(const std::string& name) {
        DaxWorldFile file;
        if (daxOpenWorldFile(name.c_str(), file) != DaxWorldFileResult::kOpened) return "";
        std::string text;
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(chunk, static_cast<size_t>(n));
        }
        ::close(file.fd);
        return text;
    }
    // Reports each map script the new-game screen passes over without a
    // word, since it cannot read it (no permission, no regular file), as
    // left out of the list, with why; true when there was one. Of two of
    // one name the list takes the one it can read.
    bool reportUnreadableMaps(const RnMapList& list) {
        namespace fs = std::filesystem;
        bool found = false;
        std::set<std::string> named;
        for (const auto& entry : list.maps()) named.insert(entry.first);
        for (const RnMapLeftOut& left : list.leftOut()) named.insert(left.name_);
        for (const std::string& dir : dax_config.search_path_) {
            std::error_code ec;
            std::set<fs::path> scripts;
            for (fs::directory_iterator it(dir + "maps/", ec), end; !ec && it != end; it.increment(ec)) {
                if (it->path().extension() == ".lua") scripts.insert(it->path());
            }
            for (const fs::path& script : scripts) {
                const std::string name = script.stem().string();
                if (!named.insert(name).second) continue;
                std::string why;
                struct stat st;
                if (::stat(script.c_str(), &st) != 0) {
                    why = std::strerror(errno);
                } else if (!S_ISREG(st.st_mode)) {
                    why = "not a regular file";
                } else {
                    const int fd = ::open(script.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    why = fd < 0 ? std::strerror(errno) : "its owner has no permission to read it";
                    if (fd >= 0) ::close(fd);
                }
                const std::string file = relative(script.string());
                report(true, file, 0, "left out of the new-game list: the map script cannot be read: " + why);
                Map m;
                m.name = name;
                m.file = file;
                m.play = "not played: left out of the new-game list";
                maps.push_back(m);
                found = true;
            }
        }
        return found;
    }

    // Runs the loader's steps before stop, each reported as it ends.
    // Returns whether they all succeeded (the first failed one stops the
    // loader).
    bool load(RnWorldLoader& loader, RnWorldLoader::Step stop, std::vector<Stage>& stages,
              const std::string& map_script) {
        while (loader.next() < stop) {
            const RnWorldLoader::Step step = loader.next();
            std::string failure;
            bool ok = false;
            try {
                ok = loader.runStep();
                if (!ok) failure = loader.error().empty() ? std::string("failed") : loader.error();
            } catch (const DaxException& e) {
                failure = e.what();
            } catch (const nex::tExceptBase& e) {
                failure = e.text();
            } catch (const std::exception& e) {
                failure = e.what();
            }
            ok = failure.empty();
            if (step == RnWorldLoader::kNewGame) {
                if (!ok) report(true, "", 0, relativeText(failure));
                if (!ok) return false;
                continue;
            }
            const std::string file = relative(stepFile(step, map_script));
            Stage stage;
            stage.title = stepTitle(step);
            stage.file = file;
            stage.result = ok ? "ok" : "failed";
            stage.usage = loader.lastUsage();
            // Icons that leave out images of the game screen: an error for
            // each, at the script that must register it.
            for (const std::string& missing : loader.missingImages()) report(true, file, 0, missing);
            if (!ok && loader.missingImages().empty()) reportText(true, failure, file);
            reportLogged(file, failure);
            if (ok) reportUsage(file, stage.usage);
            stages.push_back(stage);
            if (!ok) return false;
        }
        return true;
    }

    void triggerRan(uint32_t ms) {
        // A trigger whose script or function is missing does not run (its
        // map's set_trigger or the trigger's loading reported it).
        const std::string& error = grn_trigger.runError();
        const std::string& unsaved = grn_trigger.saveError();
        if (!playing || (error.empty() && (grn_trigger.scriptMissing() || grn_trigger.functionMissing()))) return;
        Map& m = *playing;
        ++m.trigger_runs;
        // What a failed run took is in its error; the most the others took
        // tells how near the limits the trigger runs.
        RnWorldLoader::Usage& most = m.trigger_most;
        const DaxLua* runner = grn_trigger.runner();
        if (runner != nullptr && error.empty()) {
            const DaxLuaBudget& b = runner->budget();
            most.script = true;
            most.ms = std::max(most.ms, ms);
            most.ms_limit = b.timeLimit();
            most.instructions = std::max(most.instructions, b.instructionsCharged());
            most.instruction_limit = b.instructionLimit();
            most.memory = std::max(most.memory, b.memoryPeak() + DaxLuaBudget::keptBytes());
            most.memory_limit = b.memoryLimit();
        }
        // A run whose globals cannot be saved whole failed too: the error
        // is the call's own, or else why they cannot; both are told.
        std::vector<std::string> failures;
        for (const std::string* f : {&error, &unsaved}) {
            if (!f->empty()) failures.push_back(*f);
        }
        reportLogged(relative(grn_trigger.scriptFile()), failures);
        if (!failures.empty()) ++m.trigger_failures;
        for (size_t i = 0; i < failures.size(); ++i) {
            if (i == 0 || failures[i] != failures[0]) reportText(true, failures[i], relative(grn_trigger.scriptFile()));
        }
    }

    // Checks a map on the world as the data model left it: its script,
    // the model check and its trigger, then days of play. Fills m.
    void checkMap(Map& m, const RnMapInfo& info, uint32_t days) {
        // As the new game's names step sets it, before the data model.
        grn_game.map_name_ = info.name_;
        RnWorldLoader::Plan plan;
        plan.icons = false;
        plan.data_model = false;
        plan.map_script = info.script_path_;
        plan.trigger = true;
        RnWorldLoader loader(plan);
        if (!load(loader, RnWorldLoader::kDone, m.stages, info.script_path_)) {
            m.play = "not played: loading failed";
            return;
        }
        if (grn_trigger.isSet() && !m.stages.empty() && m.stages.back().title == stepTitle(RnWorldLoader::kTrigger)) {
            Stage& stage = m.stages.back();
            if (grn_trigger.scriptMissing()) {
                m.trigger_idle = "its script is missing";
                stage.result = "not found: the trigger does not run";
                stage.usage = RnWorldLoader::Usage();
            } else if (grn_trigger.functionMissing()) {
                m.trigger_idle = "its function " + grn_trigger.functionName() + " is not defined";
                stage.result = "no function " + grn_trigger.functionName() + ": the trigger does not run";
            }
        }
        grn_game.setWorldLoaded(true);
        playing = &m;
        const DaxGameTime end(dax_gameclock.gameTime().value() + days * DaxGameTime::kPerDay);
        try {
            RnHeadlessWorld::play(end, [&](uint32_t played) {
                m.days = played;
                reportLogged(m.file, "");
                return m.trigger_failures < kMaxTriggerFailures;
            });
            m.play = m.days >= days ? "played" : "stopped after the trigger failed " +
                                                     std::to_string(kMaxTriggerFailures) + " times";
        } catch (const DaxException& e) {
            reportText(true, e.what(), m.file);
            m.play = "stopped by an error";
        } catch (const nex::tExceptBase& e) {
            reportText(true, e.text(), m.file);
            m.play = "stopped by an error";
        } catch (const std::exception& e) {
            reportText(true, e.what(), m.file);
            m.play = "stopped by an error";
        }
        playing = nullptr;
        reportUsage(relative(grn_trigger.scriptFile()), m.trigger_most);
    }

    // Checks each map in a process of its own, a copy of this one as the
    // data model left the world: every map starts from what a new game on
    // it starts from, and no script of the world runs twice. The map's
    // problems come back to be printed here as they are met, then its
    // summary and the images it opened.
    void checkMapApart(const RnMapInfo& info, uint32_t days) {
        maps.emplace_back();
        Map& m = maps.back();
        m.name = info.name_;
        m.file = relative(info.script_path_);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            report(true, m.file, 0, std::string("can't check the map: no pipe: ") + std::strerror(errno));
            m.play = "not played: the check could not start";
            return;
        }
        // Nothing written before is written again by the copy.
        std::fflush(nullptr);
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            // The copy ends with the checker, however that ends.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(3);
            int status = 0;
            try {
                parent_fd = fds[1];
                checkMap(m, info, days);
                for (const auto& [file, image] : images) {
                    Record('I').text(file).text(image.format).number(static_cast<uint64_t>(image.width))
                        .number(static_cast<uint64_t>(image.height)).send(parent_fd);
                }
                Record done('M');
                done.number(m.stages.size());
                for (const Stage& stage : m.stages) {
                    done.text(stage.title).text(stage.file).text(stage.result).usage(stage.usage);
                }
                done.number(m.days).text(m.play).text(m.trigger_idle).number(static_cast<uint32_t>(m.trigger_runs))
                    .number(static_cast<uint32_t>(m.trigger_failures)).usage(m.trigger_most);
                if (!done.send(parent_fd)) status = 1;
            } catch (...) {
                status = 2;
            }
            // What the world's scripts printed goes out; nothing of the
            // checker's own runs again (no destructors, no exit handlers).
            std::fflush(nullptr);
            ::_exit(status);
        }
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            report(true, m.file, 0, std::string("can't check the map: no process: ") + std::strerror(errno));
            m.play = "not played: the check could not start";
            return;
        }
        const bool done = receive(fds[0], m);
        ::close(fds[0]);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!done || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            report(true, m.file, 0, "the map's check ended before it was done: " + endedText(status));
            if (!done) m.play = "not played to its end: the check ended early";
        }
    }

    // Takes what a map's process sends until it ends: its problems, the
    // images it opened and its summary (true when that came).
    bool receive(int fd, Map& m) {
        bool done = false;
        std::string buffer;
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            buffer.append(chunk, static_cast<size_t>(n));
            size_t at = 0;
            while (buffer.size() - at >= 5) {
                size_t length = 0;
                for (int i = 0; i < 4; ++i) {
                    length |= static_cast<size_t>(static_cast<unsigned char>(buffer[at + 1 + i])) << (8 * i);
                }
                if (buffer.size() - at - 5 < length) break;
                RecordFields fields(buffer.data() + at + 5, length);
                switch (buffer[at]) {
                case 'P': {
                    const bool error = fields.number() != 0;
                    const std::string file = fields.text();
                    const int line = static_cast<int>(fields.number());
                    report(error, file, line, fields.text());
                    break;
                }
                case 'R':
                    noteRan(fields.text());
                    break;
                case 'I': {
                    const std::string file = fields.text();
                    Image& image = images[file];
                    image.format = fields.text();
                    image.width = static_cast<int64_t>(fields.number());
                    image.height = static_cast<int64_t>(fields.number());
                    break;
                }
                case 'M': {
                    // A map has a stage for each step from its script on.
                    m.stages.resize(std::min<size_t>(fields.number(), RnWorldLoader::kDone));
                    for (Stage& stage : m.stages) {
                        stage.title = fields.text();
                        stage.file = fields.text();
                        stage.result = fields.text();
                        stage.usage = fields.usage();
                    }
                    m.days = static_cast<uint32_t>(fields.number());
                    m.play = fields.text();
                    m.trigger_idle = fields.text();
                    m.trigger_runs = static_cast<int>(fields.number());
                    m.trigger_failures = static_cast<int>(fields.number());
                    m.trigger_most = fields.usage();
                    done = true;
                    break;
                }
                default:
                    break;
                }
                at += 5 + length;
            }
            buffer.erase(0, at);
        }
        return done;
    }

    // width: that of the files' column.
    void printStage(const Stage& s, const char* indent, int width) {
        std::fprintf(out, "%s%-13s %-*s %s", indent, s.title.c_str(), width, s.file.c_str(), s.result.c_str());
        if (s.usage.script) std::fprintf(out, ", %s", usageText(s.usage).c_str());
        std::fprintf(out, "\n");
    }

    void printSummary(uint32_t days) {
        // The files' column is as wide as its longest name (with several
        // data folders, a full path), so that the results line up.
        size_t longest = 28;
        for (const Stage& s : world_stages) longest = std::max(longest, s.file.size());
        for (const Map& m : maps) {
            for (const Stage& s : m.stages) longest = std::max(longest, s.file.size());
        }
        const int width = static_cast<int>(longest);
        size_t longest_image = 40;
        for (const auto& image : images) longest_image = std::max(longest_image, image.first.size());
        std::fprintf(out, "summary (%u game days a map):\n", days);
        for (const Stage& s : world_stages) printStage(s, "  ", width);
        if (maps.empty()) std::fprintf(out, "  no map to play\n");
        for (const Map& m : maps) {
            std::fprintf(out, "  map %s (%s):\n", m.name.c_str(), m.file.c_str());
            for (const Stage& s : m.stages) printStage(s, "    ", width);
            std::fprintf(out, "    %-13s %u of %u game days, %s", "play", m.days, days, m.play.c_str());
            if (!m.trigger_idle.empty()) {
                std::fprintf(out, "; the trigger did not run: %s", m.trigger_idle.c_str());
            } else if (m.trigger_runs > 0) {
                std::fprintf(out, "; trigger ran %d times, %d failed", m.trigger_runs, m.trigger_failures);
            }
            if (m.trigger_most.script) {
                std::fprintf(out, "; the most a run that succeeded took: %s", usageText(m.trigger_most, false).c_str());
            }
            std::fprintf(out, "\n");
        }
        if (!images.empty()) std::fprintf(out, "  images opened:\n");
        for (const auto& [file, image] : images) {
            std::fprintf(out, "    %-*s %-4s %lld x %lld\n", static_cast<int>(longest_image), file.c_str(),
                         image.format.c_str(),
                         static_cast<long long>(image.width), static_cast<long long>(image.height));
        }
        std::fprintf(out, "%zu error%s, %zu warning%s\n", errors, errors == 1 ? "" : "s", warnings,
                     warnings == 1 ? "" : "s");
        if (unprinted > 0) std::fprintf(out, "(%zu more problems not printed)\n", unprinted);
        std::fflush(out);
    }
};

RnWorldChecker::State* RnWorldChecker::State::active = nullptr;

std::vector<std::string> rnUsageWarnings(const RnWorldLoader::Usage& u) {
    std::vector<std::string> warnings;
    if (!u.script) return warnings;
    if (u.ms_limit > 0 && static_cast<double>(u.ms) * 2 > u.ms_limit) {
        warnings.push_back("took " + seconds(u.ms) + " of " + seconds(u.ms_limit) +
                           ", more than half of what one run may take: a slower processor may stop it");
    }
    auto near = [](double part, double limit) { return limit > 0 && part > limit * kNearLimit; };
    if (near(static_cast<double>(u.instructions), static_cast<double>(u.instruction_limit))) {
        warnings.push_back("took " + std::to_string(u.instructions) + " of " + std::to_string(u.instruction_limit) +
                           " instructions (" + percent(u.instructions, u.instruction_limit) +
                           "), near what one run may take: a run with a little more to do stops at the limit");
    }
    if (near(static_cast<double>(u.memory), static_cast<double>(u.memory_limit))) {
        warnings.push_back("held " + megabytes(u.memory) + " of " + megabytes(u.memory_limit) + " of memory (" +
                           percent(u.memory, u.memory_limit) +
                           "), near what the script may hold: a little more data stops it at the limit");
    }
    return warnings;
}

RnCheckProblem rnProblemOfText(bool error, const std::string& text, const std::string& file) {
    RnCheckNames names;
    names.several_folders = severalDataFolders();
    return names.problemOf(error, text, file);
}

std::string rnProblemLine(const RnCheckProblem& p) {
    const std::string kind = p.error ? "error: " : "warning: ";
    if (p.file.empty()) return kind + p.text;
    if (p.line > 0) return p.file + ":" + std::to_string(p.line) + ": " + kind + p.text;
    return p.file + ": " + kind + p.text;
}

// --- the checker ---------------------------------------------------------------

bool rnWorldFolder(const std::string& given, std::string& folder, std::string& why) {
    char* real = ::realpath(given.c_str(), nullptr);
    if (real == nullptr) {
        why = errno == ENOENT || errno == ENOTDIR
                  ? std::string("no such data folder")
                  : std::string("the data folder cannot be read: ") + std::strerror(errno);
        return false;
    }
    folder = real;
    std::free(real);
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = "no such data folder";
        return false;
    }
    // The checker lists the folder's maps and opens its files, as the
    // game does: a folder it cannot do both in would look empty.
    if (::faccessat(AT_FDCWD, folder.c_str(), R_OK | X_OK, AT_EACCESS) != 0) {
        why = std::string("the data folder cannot be read: ") + std::strerror(errno);
        return false;
    }
    if (folder.back() != '/') folder += '/';
    return true;
}

RnWorldChecker::RnWorldChecker(std::FILE* out, std::FILE* err) : state_(new State(out, err)) {}

RnWorldChecker::~RnWorldChecker() { delete state_; }

void RnWorldChecker::reportText(bool error, const std::string& text, const std::string& file) {
    state_->reportText(error, text, file);
}

std::string RnWorldChecker::readTexts() {
    State& s = *state_;
    const State::Listening listening(s);
    s.several_folders = severalDataFolders();
    const std::string file = daxLanguageFileName();
    std::string failure;
    try {
        RnHeadlessWorld::readTexts();
    } catch (const DaxException& e) {
        failure = e.what();
    }
    s.reportLogged(file, failure);
    return failure;
}

const std::vector<RnCheckProblem>& RnWorldChecker::problems() const { return state_->problems; }
size_t RnWorldChecker::errors() const { return state_->errors; }
size_t RnWorldChecker::warnings() const { return state_->warnings; }

int RnWorldChecker::check(uint32_t days) {
    State& s = *state_;
    RnHeadlessWorld world(nullptr, &s.services);
    std::optional<State::Listening> listening(std::in_place, s);
    // A check writes nothing, whatever the settings say: no image that a
    // script's save_images(1) would export.
    std::string saved_export_dir;
    saved_export_dir.swap(dax_config.image_export_dir_);
    s.several_folders = severalDataFolders();

    // Every script compiled on its own; then the main menu's data, the
    // maps the new-game screen lists (and those it leaves out), and the
    // world's own steps up to its maps, once for them all, as a new game
    // runs them: each step that fails is passed over by those after it,
    // where nothing needs it.
    s.compileScripts();
    RnWorldLoader initial(RnWorldLoader::initialData());
    s.load(initial, RnWorldLoader::kDone, s.world_stages, "");

    RnMapList list;
    try {
        list.refresh();
    } catch (const DaxException& e) {
        s.reportText(true, e.what(), "maps/");
    }
    std::vector<std::string> reasons;
    for (const RnMapLeftOut& left : list.leftOut()) reasons.push_back(left.reason_);
    if (!list.emptyWhy().empty()) reasons.push_back(list.emptyWhy());
    s.reportLogged("maps/", reasons);
    for (const RnMapLeftOut& left : list.leftOut()) {
        const std::string file = s.relative(left.script_path_);
        const RnTextPosition pos = rnSplitTextPosition(left.reason_);
        const std::string why = "left out of the new-game list: " + s.relativeText(pos.file.empty() ? left.reason_ : pos.rest);
        if (pos.file.empty() || pos.file[0] == '[') {
            s.report(true, file, 0, why);
        } else {
            s.report(true, s.relative(pos.file), pos.line, why);
        }
        State::Map m;
        m.name = left.name_;
        m.file = file;
        m.play = "not played: left out of the new-game list";
        s.maps.push_back(m);
    }
    // A map folder the game cannot list or read from lists no map, without
    // a word: said so here, with why.
    bool unreadable_maps = false;
    for (const std::string& dir : dax_config.search_path_) {
        const std::string folder = dir + "maps/";
        struct stat st;
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (::faccessat(AT_FDCWD, folder.c_str(), R_OK | X_OK, AT_EACCESS) == 0) continue;
        const int err = errno;
        s.report(true, s.several_folders ? folder : "maps/", 0,
                 std::string("the map folder cannot be read: ") + std::strerror(err));
        unreadable_maps = true;
    }
    const bool unlisted = s.reportUnreadableMaps(list);
    if (list.maps().empty() && list.leftOut().empty() && !unreadable_maps && !unlisted) {
        s.report(true, "maps/", 0, "no map script (maps/*.lua)");
    }

    RnWorldLoader::Plan plan = RnWorldLoader::names("", "Check");
    plan.world = true;
    RnWorldLoader world_steps(plan);
    bool model_ok = s.load(world_steps, RnWorldLoader::kMap, s.world_stages, "");
    const bool icons_ok = model_ok || s.world_stages.empty() || s.world_stages.back().title != "icons";
    if (!icons_ok) {
        plan.new_game = false;
        plan.icons = false;
        RnWorldLoader model(plan);
        model_ok = s.load(model, RnWorldLoader::kMap, s.world_stages, "");
    }

    for (const auto& entry : list.maps()) {
        if (!model_ok) {
            State::Map m;
            m.name = entry.second.name_;
            m.file = s.relative(entry.second.script_path_);
            m.play = "not played: the data model failed";
            s.maps.push_back(m);
            continue;
        }
        s.checkMapApart(entry.second, days);
    }
    grn_game.clear();
    s.reportLogged("", "");
    s.settleSyntaxErrors();

    listening.reset();
    dax_config.image_export_dir_.swap(saved_export_dir);
    s.printSummary(days);
    return s.errors > 0 ? 1 : 0;
}

int rnCheckWorldProgram(const std::string& base_ini, const std::string& data_folder, uint32_t days,
                        std::FILE* out, std::FILE* err) {
    std::vector<std::string> folders;
    if (!data_folder.empty()) {
        std::string folder;
        std::string why;
        if (!rnWorldFolder(data_folder, folder, why)) {
            std::fprintf(err, "zor: %s: %s\n", data_folder.c_str(), why.c_str());
            return 2;
        }
        folders.push_back(folder);
    }
    // Allegro's system connects to the X server DISPLAY names when it
    // starts, though nothing here draws: without it the check runs the same
    // over SSH or in a container, and a slow or broken X server cannot hold
    // it up.
    ::unsetenv("DISPLAY");
    if (!RnHeadlessWorld::startAllegro()) {
        std::fprintf(err, "zor: can't start Allegro's system with its image and primitives addons\n");
        return 2;
    }
    try {
        RnHeadlessWorld::readSettings(base_ini, folders, RnHeadlessWorld::kGameSettings);
    } catch (const DaxException& e) {
        std::fprintf(err, "zor: can't read the settings: %s\n", e.what());
        return 2;
    }
    std::fprintf(out, "checking the world in %s\n", dax_config.searchPathText().c_str());
    RnWorldChecker checker(out, err);
    // Without its texts the game does not start.
    const std::string texts = checker.readTexts();
    if (!texts.empty()) {
        std::fprintf(err, "zor: can't read the texts: %s\n", texts.c_str());
        return 2;
    }
    return checker.check(days);
}
