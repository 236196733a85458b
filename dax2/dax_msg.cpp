#include "dax2/dax_msg.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dax2/dax_error.h"
#include "dax2/dax_file.h"
#include "dax2/dax_ini.h"
#include "dax2/dax_lua_budget.h"
#include "dax2/dax_mptr.h"
#include "dax2/dax_platform.h"

DaxStringMgr dax_strings;
DaxMsgMgr dax_msgmgr;

// ---------------------------------------------------------------------------
// Numbered texts

class DaxStringMgr::Impl {
public:
    // A text a script added, with what it was charged (DaxLuaBudget::keep;
    // 0 when no script's state was counted).
    struct Kept {
        std::string text;
        size_t charge = 0;
    };

    std::map<int, std::string> language_;
    // The texts scripts imported: a game's, which go with it, and the main
    // menu's, which stay until its data runs again (a game's win).
    std::map<int, Kept> imported_;
    std::map<int, Kept> menu_imported_;
    // The authors' texts among the language texts, apart from the language
    // file's, so that a language file read later neither loses them nor has
    // its own texts dropped with them: the main menu's, which stay until
    // its data runs again, and a game's, which go with it.
    std::map<int, Kept> menu_;
    std::map<int, Kept> added_;
    // What the game's texts (imported_ and added_) were charged, and the
    // main menu's (menu_imported_ and menu_).
    size_t world_kept_ = 0;
    size_t menu_kept_ = 0;
    // Whether the main menu's data runs now.
    bool in_menu_ = false;
    // Argument kinds of the texts used as formats.
    std::map<int, std::string> formats_;
    // Texts found not to fit their arguments, as they read when logged.
    std::map<int, std::string> reported_;

    const std::string* find(int number) const {
        for (const std::map<int, Kept>* texts : {&imported_, &menu_imported_}) {
            auto it = texts->find(number);
            if (it != texts->end()) return &it->second.text;
        }
        auto language = language_.find(number);
        if (language != language_.end()) return &language->second;
        for (const std::map<int, Kept>* texts : {&menu_, &added_}) {
            auto it = texts->find(number);
            if (it != texts->end()) return &it->second.text;
        }
        return nullptr;
    }
    // Stores text as the imported text of number in texts, charged charge;
    // returns what the text it replaced was charged.
    static size_t putImported(std::map<int, Kept>& texts, int number, std::string&& text, size_t charge) {
        Kept& kept = texts[number];
        const size_t replaced = kept.charge;
        kept.text = std::move(text);
        kept.charge = charge;
        return replaced;
    }
    // Logs a text that does not fit sig, once for each wording of it.
    void reportUnfit(int number, const char* sig, const std::string& text) {
        auto it = reported_.find(number);
        if (it != reported_.end() && it->second == text) return;
        reported_[number] = text;
        daxLogMessage(1, 1, "text %d does not fit its arguments (%s): %s", number, sig, text.c_str());
    }
};

namespace {

// The argument kinds a printf format takes, one letter per conversion: 'd'
// an int-sized integer, 's' a string, 'f' a double, '?' anything a text must
// not ask for.
std::string formatKinds(const char* fmt) {
    std::string kinds;
    const char* p = fmt;
    while (*p) {
        if (*p++ != '%') continue;
        if (*p == '%') {
            ++p;
            continue;
        }
        while (*p && std::strchr("-+ #0", *p)) ++p;
        while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
        bool bad = false;
        if (*p == '$' || *p == '*') bad = true;
        if (*p == '.') {
            ++p;
            if (*p == '*') bad = true;
            while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
        }
        int shorts = 0;
        int longs = 0;
        while (*p == 'h') {
            ++shorts;
            ++p;
        }
        while (*p == 'l') {
            ++longs;
            ++p;
        }
        if (*p && std::strchr("jztLq", *p)) bad = true;
        const char c = *p;
        if (c == 0) {
            kinds += '?';
            break;
        }
        ++p;
        char kind = '?';
        if (std::strchr("diuxXoc", c)) {
            kind = longs == 0 ? 'd' : '?';
        } else if (c == 's') {
            kind = shorts == 0 && longs == 0 ? 's' : '?';
        } else if (std::strchr("fFeEgGaA", c)) {
            kind = shorts == 0 && longs <= 1 ? 'f' : '?';
        }
        kinds += bad ? '?' : kind;
    }
    return kinds;
}

// Copies text into buf of size bytes, cut and terminated; returns the length.
size_t copyCut(char* buf, size_t size, const char* text) {
    if (size == 0) return 0;
    size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(buf, text, n);
    buf[n] = 0;
    return n;
}

// The number of a line's first token by the atoi rule (leading blanks, a
// sign, digits, anything after them ignored), kept within int.
int tokenNumber(const std::string& token) {
    long v = std::strtol(token.c_str(), nullptr, 10);
    if (v > INT_MAX) {
        return INT_MAX;
    }
    if (v < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(v);
}

// What importing a language file costs the run that imports it, in
// instructions (DaxLuaBudget::chargeProgramWork), at about the time it
// takes: each byte is worked on one by one in each of its two readings,
// and each text takes its strings and the node of the map that holds it
// (about 250 ns where it replaces one, more for a new one, measured
// against a plain Lua loop).
constexpr unsigned long kImportStepsPerByte = 2;
constexpr unsigned long kImportStepsPerText = 64;

// The lines of a file, at most a given number of bytes of it.
struct LineReader {
    FILE* f;
    size_t left;       // bytes that may still be read
    bool cut = false;  // the bound stopped the reading with more in the file

    // Reads one line without its end: LF, CRLF and a lone CR at the end all
    // end the line. Returns false at end of file with nothing read, and at
    // the bound: a line the bound cuts off is dropped. Lines of any length
    // are read whole, so the tail of a long text never turns into a line of
    // its own.
    bool next(std::string& line) {
        line.clear();
        int c = EOF;
        bool any = false;
        while (left > 0 && (c = std::fgetc(f)) != EOF) {
            --left;
            any = true;
            if (c == '\n') {
                break;
            }
            line.push_back(static_cast<char>(c));
        }
        if (left == 0 && c != '\n' && std::fgetc(f) != EOF) {
            cut = true;
            return false;
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        return any;
    }
};

// The most bytes of a line a warning quotes.
constexpr size_t kQuotedBytes = 60;

// Logs (level 1) a slip of the text file at path, at its line: the game
// reads on, and the world checker reports it where the author must mend it.
void warnAt(const char* path, int line, const std::string& what) {
    daxLogMessage(1, 1, "%s:%d: %s", path, line, what.c_str());
}

// A line of a text file as a warning quotes it: at most kQuotedBytes.
std::string quoted(const std::string& line) {
    return "\"" + (line.size() > kQuotedBytes ? line.substr(0, kQuotedBytes) + "..." : line) + "\"";
}

// Hands each numbered text of a file (format: DaxStringMgr::loadFile), read
// by lines, to take(number, text). With path, each line that holds no text
// although it is no comment, a number whose digits run into other
// characters and a number given a second time are logged as warnings at
// their line (warnAt): the file is read as before, but its author learns
// where a text went missing.
template <class Take>
void readTexts(LineReader& lines, Take take, const char* path = nullptr) {
    std::string line;
    bool first = true;
    int at = 0;
    std::map<int, int> first_lines;  // the line of each number's first text
    const auto warn = [&](const std::string& what) {
        if (path) warnAt(path, at, what);
    };
    while (lines.next(line)) {
        ++at;
        if (first) {
            first = false;
            // Editors on some systems start UTF-8 files with a byte-order
            // mark; left in, it would hide the first line's number.
            if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
                line.erase(0, 3);
            }
        }
        if (line.empty() || line[0] == '#' || line.find_first_not_of(" \t") == std::string::npos) {
            continue;
        }
        size_t sep = line.find_first_of(" \t");
        const std::string token = line.substr(0, sep);
        int number = tokenNumber(token);
        if (number < 1) {
            warn(quoted(line) + " does not begin with a text number of 1 or more: the line is left out");
            continue;
        }
        if (sep == std::string::npos) {
            warn(quoted(line) + " has no blank between its number and its text: the line is left out");
            continue;
        }
        std::string text = line.substr(sep + 1);
        if (text.empty()) {
            warn("text " + std::to_string(number) + " is empty: the line is left out");
            continue;
        }
        if (token.find_first_not_of("0123456789", token[0] == '+' ? 1 : 0) != std::string::npos) {
            warn("the number " + quoted(token) + " is read as " + std::to_string(number));
        }
        const auto seen = first_lines.emplace(number, at);
        if (!seen.second) {
            warn("text " + std::to_string(number) + " is defined again (first on line " +
                 std::to_string(seen.first->second) + "): this later text is used");
        }
        for (char& c : text) {
            if (c == '\\') {
                c = '\n';
            }
        }
        take(number, std::move(text));
    }
}

}  // namespace

bool daxFormatFits(const char* fmt, const char* sig) {
    std::string want = sig ? sig : "";
    for (char& c : want) {
        if (c == 'u') c = 'd';
    }
    return formatKinds(fmt ? fmt : "") == want;
}

std::string daxLanguageFileName() { return dax_config.shrt_name_ + "." + dax_config.language_ + ".txt"; }

void daxWarnUndefinedText(const std::string& where, int number, const char* what) {
    daxLogMessage(1, 1, "%s%stext %d, %s, is not defined in %s nor in a file import_language_strings read: the game "
                  "shows \"#%d\"",
                  where.c_str(), where.empty() ? "" : " ", number, what, daxLanguageFileName().c_str(), number);
}

DaxStringMgr::DaxStringMgr() = default;
namespace {

// Where a language file of the name lies that cannot be read (a folder of
// that name, a file the user may not read), and why: the first such in
// the data folders or beside the program. False when there is none.
bool unreadableFile(const std::string& name, std::string& path, std::string& why) {
    std::vector<std::string> folders = dax_config.search_path_;
    if (!dax_config.program_data_dir_.empty()) folders.push_back(dax_config.program_data_dir_);
    for (const std::string& folder : folders) {
        const std::string at = folder + name;
        struct stat st;
        if (::stat(at.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            why = "not a regular file, a folder";
        } else if (!S_ISREG(st.st_mode)) {
            why = "not a regular file";
        } else if ((st.st_mode & S_IRUSR) == 0) {
            // As the search for it judges a file: by its owner's permission.
            why = std::strerror(EACCES);
        } else {
            continue;
        }
        path = at;
        return true;
    }
    return false;
}

}  // namespace

DaxStringMgr::~DaxStringMgr() = default;

DaxStringMgr::Impl& DaxStringMgr::impl() {
    if (!impl_) {
        impl_ = std::make_unique<Impl>();
    }
    return *impl_;
}

const std::string& DaxStringMgr::get(int number) const {
    if (!impl_) {
        daxRaiseError("DaxStringMgr has no implementation object");
    }
    const std::string* text = impl_->find(number);
    if (!text) {
        daxRaiseError("string %d not found", number);
    }
    return *text;
}

bool DaxStringMgr::hasString(int number) const { return impl_ && impl_->find(number) != nullptr; }

void DaxStringMgr::loadLanguage(const char* lang_ini) {
    daxIniOpenBase(lang_ini);
    std::string user_ini = dax_config.user_dir_ + dax_config.usr_ini_;
    daxIniOpenOverlay(user_ini.c_str());
    // Copied before the overlay closes: the getter's text lives in its file.
    std::string language = daxIniGetString("system", "language", "en");
    const std::string language_key = daxIniKeyText("system", "language", language.c_str());
    daxIniOpenOverlay(nullptr);

    dax_config.language_ = language;
    const std::string name = daxLanguageFileName();
    std::string path;
    const bool found = daxSearchFile(name, &path);
    // The program's own texts (its screens', its messages') are in the
    // language file beside it. A world's language file found first need
    // not repeat them: the program's is read first, and the world's texts
    // replace those of the numbers it defines. A world checked alone, whose
    // folder is the only one searched, gets them so too.
    std::string own;
    if (!dax_config.program_data_dir_.empty()) {
        own = dax_config.program_data_dir_ + name;
        struct stat own_st, found_st;
        const bool same = found && ::stat(own.c_str(), &own_st) == 0 && ::stat(path.c_str(), &found_st) == 0 &&
                          own_st.st_dev == found_st.st_dev && own_st.st_ino == found_st.st_ino;
        if (!daxFileExists(own.c_str()) || same) own.clear();
    }
    if (!found && own.empty()) {
        // The name is made of the program's short name and the language:
        // say which setting chose the language and where the file was sought,
        // or what stands in its place.
        std::string there;
        std::string why;
        if (unreadableFile(name, there, why)) {
            daxRaiseError("%s: can't read file %s ([daxk] shrt_name.language.txt): %s", language_key.c_str(),
                          there.c_str(), why.c_str());
        }
        daxRaiseError("%s: can't find file %s ([daxk] shrt_name.language.txt) in %s", language_key.c_str(),
                      name.c_str(), dax_config.searchPathText().c_str());
    }
    if (!own.empty()) loadFile(own.c_str(), false);
    if (found) loadFile(path.c_str(), false);
}

void DaxStringMgr::loadFile(const char* path, bool imported) {
    FILE_mptr file(std::fopen(path, "rb"));
    if (!file) {
        daxRaiseError("cannot open file %s", path);
    }
    loadFile(file.get(), path, imported);
}

void DaxStringMgr::loadFile(std::FILE* file, const char* path, bool imported) {
    daxLogMessage(2, 1, "read strings from %s", path);
    Impl& d = impl();
    // What the program's own import replaced of a script's is no longer
    // held for it.
    size_t given_back = 0;
    LineReader lines{file, SIZE_MAX};
    readTexts(
        lines,
        [&](int number, std::string&& text) {
            daxLogMessage(4, 1, "read %d: %s", number, text.c_str());
            if (imported) {
                given_back += Impl::putImported(d.imported_, number, std::move(text), 0);
            } else {
                d.language_[number] = std::move(text);
            }
        },
        path);
    d.world_kept_ -= given_back;
    DaxLuaBudget::release(given_back);
    checkFormats(0);
}

void DaxStringMgr::importWorldFile(lua_State* L, std::FILE* file, const char* path, size_t size) {
    daxLogMessage(2, 1, "read strings from %s", path);
    Impl& d = impl();
    const long start = std::ftell(file);
    // Reading takes time as room: the run is charged the bytes of both
    // readings before anything is read, and each text as it is counted, so
    // that an import past the run's limits changes nothing.
    if (L) {
        DaxLuaBudget::chargeProgramWork(L, kImportStepsPerByte * size);
    }
    // The file's size bounds what one import may read: a file without room
    // is refused before anything of it is read.
    const size_t sized = DaxLuaBudget::keep(L, size);
    const bool counted = sized == size;
    // Then its texts are counted and charged, beside all that is kept,
    // before any of them is kept: a file without room changes nothing.
    size_t brings = 0;
    size_t charged = 0;
    LineReader first{file, size};
    try {
        readTexts(
            first,
            [&brings, L](int, std::string&& text) {
                brings += text.size() + kDaxKeptTextOverhead;
                if (L) {
                    DaxLuaBudget::chargeProgramWork(L, kImportStepsPerText);
                }
            },
            path);
        if (start < 0 || std::fseek(file, start, SEEK_SET) != 0) {
            daxRaiseError("cannot read file %s", path);
        }
        charged = DaxLuaBudget::keep(L, brings, sized);
    } catch (...) {
        DaxLuaBudget::release(sized);
        throw;
    }

    // Each text kept is charged out of that, and what a text it replaces
    // was charged goes back, so that the import is charged what it holds.
    // A file changed since it was counted brings no more than was charged.
    // The main menu's data imports for the program's run, a game's scripts
    // for the game.
    std::map<int, Impl::Kept>& texts = d.in_menu_ ? d.menu_imported_ : d.imported_;
    size_t& kept = d.in_menu_ ? d.menu_kept_ : d.world_kept_;
    size_t spent = 0;
    size_t given_back = 0;
    bool full = false;
    LineReader second{file, size};
    const auto settle = [&] {
        DaxLuaBudget::release(charged - spent + given_back);
        kept = kept + spent - given_back;
    };
    try {
        readTexts(second, [&](int number, std::string&& text) {
            const size_t charge = counted ? text.size() + kDaxKeptTextOverhead : 0;
            if (full || charge > charged - spent) {
                full = true;
                return;
            }
            daxLogMessage(4, 1, "read %d: %s", number, text.c_str());
            given_back += Impl::putImported(texts, number, std::move(text), charge);
            spent += charge;
        });
    } catch (...) {
        settle();
        throw;
    }
    settle();
    if (first.cut || second.cut) {
        daxLogMessage(1, 1, "%s grew while it was read: only its first %zu bytes were read", path, size);
    }
    if (full) {
        daxLogMessage(1, 1, "%s changed while it was read: only the texts its first reading was charged for were kept",
                      path);
    }
    checkFormats(0);
}

bool DaxStringMgr::addString(int number, const std::string& text, bool imported) {
    Impl& d = impl();
    if (d.find(number)) {
        return false;
    }
    if (imported) {
        d.imported_[number].text = text;
    } else {
        d.language_[number] = text;
    }
    checkFormats(number);
    return true;
}

bool DaxStringMgr::addWorldText(lua_State* L, int number, const char* text) {
    Impl& d = impl();
    if (d.find(number)) {
        return false;
    }
    const size_t length = std::strlen(text);
    std::string copy(text, length);
    std::map<int, Impl::Kept>& texts = d.in_menu_ ? d.menu_ : d.added_;
    size_t& kept = d.in_menu_ ? d.menu_kept_ : d.world_kept_;
    // The entry is made before the charge, so that nothing charged is left
    // without a holder.
    auto entry = texts.try_emplace(number).first;
    size_t charge = 0;
    try {
        charge = DaxLuaBudget::keep(L, length + kDaxKeptTextOverhead);
    } catch (...) {
        texts.erase(entry);
        throw;
    }
    kept += charge;
    entry->second = Impl::Kept{std::move(copy), charge};
    checkFormats(number);
    return true;
}

size_t DaxStringMgr::worldTextsKept() const { return impl_ ? impl_->world_kept_ : 0; }

size_t DaxStringMgr::menuTextsKept() const { return impl_ ? impl_->menu_kept_ : 0; }

void DaxStringMgr::clearWorldTexts() {
    if (impl_) {
        impl_->imported_.clear();
        impl_->added_.clear();
        DaxLuaBudget::release(impl_->world_kept_);
        impl_->world_kept_ = 0;
        // A language text an import hid is the one in use again.
        checkFormats(0);
    }
}

void DaxStringMgr::clearMenuTexts() {
    if (impl_) {
        impl_->menu_.clear();
        impl_->menu_imported_.clear();
        DaxLuaBudget::release(impl_->menu_kept_);
        impl_->menu_kept_ = 0;
        checkFormats(0);
    }
}

void DaxStringMgr::clearAllTexts() {
    clearWorldTexts();
    clearMenuTexts();
    if (impl_) impl_->language_.clear();
}

DaxStringMgr::MenuScope::MenuScope(DaxStringMgr& strings) : strings_(strings) {
    Impl& d = strings_.impl();
    outer_ = d.in_menu_;
    // The main menu's data runs each time the menu is shown and adds its
    // texts afresh: what its run before added goes first, whatever numbers
    // it used, so that its texts are kept once however often it runs, and
    // an edited one shows the next time.
    if (!outer_) {
        strings_.clearMenuTexts();
    }
    d.in_menu_ = true;
}

DaxStringMgr::MenuScope::~MenuScope() { strings_.impl().in_menu_ = outer_; }

void DaxStringMgr::declareFormat(int number, const char* sig) {
    Impl& d = impl();
    const std::string kinds = sig ? sig : "";
    auto it = d.formats_.find(number);
    DAX_ASSERT(it == d.formats_.end() || it->second == kinds);
    d.formats_[number] = kinds;
    checkFormats(number);
}

const char* DaxStringMgr::declaredFormat(int number) const {
    if (!impl_) return nullptr;
    auto it = impl_->formats_.find(number);
    return it == impl_->formats_.end() ? nullptr : it->second.c_str();
}

void DaxStringMgr::checkFormats(int number) {
    Impl& d = impl();
    for (const auto& [n, sig] : d.formats_) {
        if (number != 0 && n != number) continue;
        const std::string* text = d.find(n);
        if (text && !daxFormatFits(text->c_str(), sig.c_str())) d.reportUnfit(n, sig.c_str(), *text);
    }
}

size_t DaxStringMgr::format(char* buf, size_t size, int number, const char* sig, ...) {
    va_list args;
    va_start(args, sig);
    size_t n = vformat(buf, size, number, sig, args);
    va_end(args);
    return n;
}

size_t DaxStringMgr::vformat(char* buf, size_t size, int number, const char* sig, va_list args) {
    if (size == 0) return 0;
    Impl& d = impl();
    auto declared = d.formats_.find(number);
    DAX_ASSERT(declared == d.formats_.end() || declared->second == (sig ? sig : ""));
    const std::string* text = d.find(number);
    if (!text) {
        char missing[32];
        std::snprintf(missing, sizeof(missing), "#%d", number);
        return copyCut(buf, size, missing);
    }
    if (!daxFormatFits(text->c_str(), sig)) {
        d.reportUnfit(number, sig ? sig : "", *text);
        return copyCut(buf, size, text->c_str());
    }
    int n = std::vsnprintf(buf, size, text->c_str(), args);
    if (n < 0) return copyCut(buf, size, "");
    return std::min(static_cast<size_t>(n), size - 1);
}

// ---------------------------------------------------------------------------
// Messages

namespace {

std::string msgIniPath() { return dax_config.user_dir_ + dax_config.msg_ini_; }

// Classes 2 and 3 are kept; everything else means a dialog.
int normalMode(int mode) { return (mode == kDaxMsgScreen || mode == kDaxMsgLogOnly) ? mode : kDaxMsgDialog; }

// A stored class by the atoi rule, so that a hand-edited msg.ini with a
// stray word never stops a game: it reads as 0 and so as a dialog.
int parseMode(const char* text) {
    if (!text) {
        return 0;
    }
    return tokenNumber(text);
}

}  // namespace

DaxMsgMgr::DaxMsgMgr() = default;
DaxMsgMgr::~DaxMsgMgr() = default;

void DaxMsgMgr::post(int number, const std::string& text, DaxMapPositionI pos) {
    postMessage(number, text, pos, false);
}

void DaxMsgMgr::postFromScript(int number, const std::string& text) {
    postMessage(number, text, DaxMapPositionI::none(), true);
}

void DaxMsgMgr::postMessage(int number, const std::string& text, DaxMapPositionI pos, bool from_script) {
    DaxMessage msg;
    msg.real_time_ = daxRealTime();
    msg.game_time_ = dax_gameclock.gameTime();
    msg.number_ = number;
    msg.text_ = text;
    msg.pos_ = pos;
    msg.from_script_ = from_script;
    history_.push_back(msg);
    if (from_script && ++script_messages_ > kDaxMsgMaxScriptMessages) {
        // The oldest script message goes; the framework's own stay.
        auto oldest = std::find_if(history_.begin(), history_.end(),
                                   [](const DaxMessage& m) { return m.from_script_; });
        history_.erase(oldest);
        --script_messages_;
    }

    const DaxGameTime& gt = msg.game_time_;
    daxLogMessage(2, 1, "m: %d rt=%u gt=%04d/%02d/%02d-%02d:%02d %s", number, msg.real_time_, gt.year(),
                  gt.month(), gt.dayOfMonth(), gt.hour(), gt.minute(), text.c_str());

    switch (modeOf(number)) {
    case kDaxMsgDialog:
        if (dialog_sink_) {
            dialog_sink_->showMessageDialog(*this, msg);
        } else {
            daxLogMessage(3, 1, "m: %d no message dialog can be shown", number);
        }
        break;
    case kDaxMsgScreen: {
        screen_queue_.push_back(std::move(msg));
        size_t limit = dax_config.msg_num_lines_ > 0 ? static_cast<size_t>(dax_config.msg_num_lines_) : 0;
        while (screen_queue_.size() > limit) {
            screen_queue_.pop_front();
        }
        break;
    }
    default:
        break;
    }
}

void DaxMsgMgr::postNoPos(int number, const std::string& text) { post(number, text, DaxMapPositionI::none()); }

int DaxMsgMgr::modeOf(int number) {
    auto it = mode_cache_.find(number);
    if (it != mode_cache_.end()) {
        return it->second;
    }
    std::string path = msgIniPath();
    daxIniOpenBase(path.c_str());
    char key[16];
    std::snprintf(key, sizeof key, "%d", number);
    int def = number < 2200 ? kDaxMsgScreen : kDaxMsgDialog;
    const char* stored = daxIniGetString("msg", key, nullptr);
    int mode = normalMode(stored ? parseMode(stored) : def);
    if (mode_cache_.size() < kDaxMsgMaxCachedModes) {
        mode_cache_[number] = mode;
    }
    return mode;
}

void DaxMsgMgr::setMode(int number, int mode) {
    mode = normalMode(mode);
    auto it = mode_cache_.find(number);
    int old = it != mode_cache_.end() ? it->second : 0;
    if (old == mode) {
        return;
    }
    mode_cache_[number] = mode;
    std::string path = msgIniPath();
    daxIniOpenBase(path.c_str());
    char key[16];
    std::snprintf(key, sizeof key, "%d", number);
    daxIniSetInt("msg", key, mode);
    daxIniSaveAll();
}

void DaxMsgMgr::frame() { frame(daxRealTime()); }

void DaxMsgMgr::frame(uint32_t now) {
    if (!screen_queue_.empty() && expired(screen_queue_.front().real_time_, now, dax_config.msg_show_timeout_)) {
        screen_queue_.pop_front();
    }
}

bool DaxMsgMgr::expired(uint32_t posted, uint32_t now, int timeout_s) {
    uint64_t limit = static_cast<uint64_t>(timeout_s > 0 ? timeout_s : 0) * 100u;
    // A sum posted + limit would wrap near the end of the 32-bit range and
    // then drop a fresh message at once.
    return static_cast<uint32_t>(now - posted) > limit;
}

const DaxMessage& DaxMsgMgr::screenMessage(size_t i) const {
    if (i >= screen_queue_.size()) {
        daxAssertFailed("dax2/dax_msg", 136, "index out of range");
    }
    return screen_queue_[i];
}
