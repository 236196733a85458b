#include "dax2/dax_lua_where.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dax2/dax_file.h"

namespace {

// --- tokens ------------------------------------------------------------------

using Token = DaxLuaToken;

// Reads tokens as Lua's own lexer does, lines counted as it counts them
// ("\r\n" and "\n\r" are one line break). A text that Lua's lexer would
// refuse ends the tokens (kEnd, bad set).
class Lexer {
public:
    explicit Lexer(const std::string& s) : s_(s) {
        // A first line beginning with '#' is no Lua; the loader skips it
        // and counts it.
        if (!s_.empty() && s_[0] == '#') {
            while (pos_ < s_.size() && !isBreak(s_[pos_])) ++pos_;
        }
    }

    bool bad() const { return bad_; }

    Token next() {
        skipSpace();
        Token t;
        t.line = line_;
        if (bad_ || pos_ >= s_.size()) return t;
        const char c = s_[pos_];
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            const size_t from = pos_;
            while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) {
                ++pos_;
            }
            t.kind = Token::kName;
            t.text = s_.substr(from, pos_ - from);
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && pos_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_ + 1])))) {
            const size_t from = pos_;
            while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.')) ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
                ++pos_;
                if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            }
            while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
            t.kind = Token::kNumber;
            t.text = s_.substr(from, pos_ - from);
        } else if (c == '"' || c == '\'') {
            t.kind = Token::kString;
            shortString(c, t);
        } else if (c == '[' && longBracketLevel() >= 0) {
            t.kind = Token::kString;
            t.plain = false;
            skipLongBracket(&t.text);
        } else {
            t.kind = Token::kOp;
            static const char* const kLong[] = {"...", "..", "==", "~=", "<=", ">="};
            for (const char* op : kLong) {
                if (s_.compare(pos_, std::strlen(op), op) == 0) {
                    t.text = op;
                    break;
                }
            }
            if (t.text.empty()) t.text = std::string(1, c);
            pos_ += t.text.size();
        }
        if (bad_) t = Token{Token::kEnd, "", true, line_};
        return t;
    }

private:
    static bool isBreak(char c) { return c == '\n' || c == '\r'; }

    // Steps over the line break at pos_.
    void lineBreak() {
        const char c = s_[pos_++];
        if (pos_ < s_.size() && isBreak(s_[pos_]) && s_[pos_] != c) ++pos_;
        ++line_;
    }

    void skipSpace() {
        while (!bad_ && pos_ < s_.size()) {
            const char c = s_[pos_];
            if (isBreak(c)) {
                lineBreak();
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (c == '-' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '-') {
                pos_ += 2;
                if (pos_ < s_.size() && s_[pos_] == '[' && longBracketLevel() >= 0) {
                    skipLongBracket();
                } else {
                    while (pos_ < s_.size() && !isBreak(s_[pos_])) ++pos_;
                }
            } else {
                return;
            }
        }
    }

    // The level of a long bracket opening at pos_ ("[", "="s, "["), -1 for
    // none.
    int longBracketLevel() const {
        size_t p = pos_ + 1;
        while (p < s_.size() && s_[p] == '=') ++p;
        return p < s_.size() && s_[p] == '[' ? static_cast<int>(p - pos_ - 1) : -1;
    }

    // Steps over a long bracket, keeping its text in text when given (a
    // line break right after the opening bracket is no part of it, and
    // every line break is a '\n').
    void skipLongBracket(std::string* text = nullptr) {
        const int level = longBracketLevel();
        pos_ += static_cast<size_t>(level) + 2;
        const std::string close = "]" + std::string(static_cast<size_t>(level), '=') + "]";
        bool first = true;
        while (pos_ < s_.size()) {
            if (isBreak(s_[pos_])) {
                lineBreak();
                if (text != nullptr && !first) text->push_back('\n');
            } else if (s_.compare(pos_, close.size(), close) == 0) {
                pos_ += close.size();
                return;
            } else if (text != nullptr) {
                text->push_back(s_[pos_++]);
            } else {
                ++pos_;
            }
            first = false;
        }
        bad_ = true;
    }

    void shortString(char quote, Token& t) {
        ++pos_;
        while (pos_ < s_.size() && s_[pos_] != quote) {
            if (isBreak(s_[pos_])) {
                bad_ = true;
                return;
            }
            if (s_[pos_] == '\\') {
                t.plain = false;
                ++pos_;
                if (pos_ >= s_.size()) break;
                if (isBreak(s_[pos_])) {
                    lineBreak();
                    t.text.push_back('\n');
                    continue;
                }
                t.text.push_back(escaped());
                continue;
            }
            t.text.push_back(s_[pos_++]);
        }
        if (pos_ >= s_.size()) {
            bad_ = true;
            return;
        }
        ++pos_;
    }

    // The character an escape stands for, its backslash read: as Lua 5.1
    // reads it (\ddd up to three digits, a letter of the C escapes, any
    // other character itself).
    char escaped() {
        const char c = s_[pos_++];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            int value = c - '0';
            for (int i = 0; i < 2 && pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_])); ++i) {
                value = value * 10 + (s_[pos_++] - '0');
            }
            if (value > 255) bad_ = true;
            return static_cast<char>(value);
        }
        switch (c) {
        case 'a': return '\a';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case 'v': return '\v';
        default: return c;
        }
    }

    const std::string& s_;
    size_t pos_ = 0;
    int line_ = 1;
    bool bad_ = false;
};

// The tokens from the line of a call on, and the two before it, read as
// they are asked for.
class Tokens {
public:
    Tokens(const std::string& source, int from_line) : lexer_(source) {
        Token before[2];
        for (;;) {
            Token t = lexer_.next();
            if (t.kind == Token::kEnd || t.line >= from_line) {
                for (const Token& b : before) {
                    if (b.line > 0) tokens_.push_back(b);
                }
                first_ = tokens_.size();
                tokens_.push_back(std::move(t));
                return;
            }
            before[0] = std::move(before[1]);
            before[1] = std::move(t);
        }
    }

    // The first token at or after the line asked for.
    size_t first() const { return first_; }

    const Token& at(size_t i) {
        while (i >= tokens_.size() && tokens_.back().kind != Token::kEnd) tokens_.push_back(lexer_.next());
        return i < tokens_.size() ? tokens_[i] : tokens_.back();
    }
    bool isOp(size_t i, const char* op) { return at(i).kind == Token::kOp && at(i).text == op; }
    bool isName(size_t i, const char* name) { return at(i).kind == Token::kName && at(i).text == name; }

private:
    Lexer lexer_;
    std::vector<Token> tokens_;
    size_t first_ = 0;
};

constexpr size_t kNone = static_cast<size_t>(-1);

// --- expressions and constructors ----------------------------------------------

// How an opening token nests: brackets, and the blocks of a function
// written in an expression (whose statements hold commas of their own).
int nesting(Tokens& t, size_t i) {
    const Token& k = t.at(i);
    if (k.kind == Token::kOp) {
        if (k.text == "(" || k.text == "{" || k.text == "[") return 1;
        if (k.text == ")" || k.text == "}" || k.text == "]") return -1;
    } else if (k.kind == Token::kName) {
        if (k.text == "function" || k.text == "do" || k.text == "if" || k.text == "repeat") return 1;
        if (k.text == "end" || k.text == "until") return -1;
    }
    return 0;
}

// The end of the expression starting at i: the index of the ",", ";" or
// closing bracket after it at its own depth; kNone at the end of the text.
size_t expressionEnd(Tokens& t, size_t i) {
    int depth = 0;
    for (;; ++i) {
        if (t.at(i).kind == Token::kEnd) return kNone;
        const int n = nesting(t, i);
        if (depth == 0 && (n < 0 || t.isOp(i, ",") || t.isOp(i, ";"))) return i;
        depth += n;
    }
}

// The index of the bracket that closes the one at i; kNone when none does.
size_t closing(Tokens& t, size_t i) {
    int depth = 0;
    for (;; ++i) {
        if (t.at(i).kind == Token::kEnd) return kNone;
        depth += nesting(t, i);
        if (depth == 0) return i;
    }
}

// One field of a table constructor.
struct Field {
    enum Kind { kPositional, kNamed, kLiteralKey, kComputedKey } kind = kPositional;
    std::string name;  // kNamed, and kLiteralKey of a string
    double number = 0; // kLiteralKey of a number
    bool number_key = false;
    int line = 0;           // of its first token
    size_t value = 0;       // its value's first token
    bool table = false;     // the value is a table constructor and nothing more
};

// The fields of the constructor whose "{" is at open; false when they
// cannot be read.
bool readFields(Tokens& t, size_t open, std::vector<Field>& fields) {
    size_t i = open + 1;
    while (!t.isOp(i, "}")) {
        Field f;
        f.line = t.at(i).line;
        if (t.isOp(i, "[")) {
            const size_t end = closing(t, i);
            if (end == kNone || !t.isOp(end + 1, "=")) return false;
            f.kind = Field::kComputedKey;
            if (end == i + 2 && t.at(i + 1).kind == Token::kString && t.at(i + 1).plain) {
                f.kind = Field::kLiteralKey;
                f.name = t.at(i + 1).text;
            } else if (end == i + 2 && t.at(i + 1).kind == Token::kNumber) {
                char* stop = nullptr;
                errno = 0;
                f.number = std::strtod(t.at(i + 1).text.c_str(), &stop);
                if (errno == 0 && stop != nullptr && *stop == '\0') {
                    f.kind = Field::kLiteralKey;
                    f.number_key = true;
                }
            }
            f.value = end + 2;
        } else if (t.at(i).kind == Token::kName && t.isOp(i + 1, "=")) {
            f.kind = Field::kNamed;
            f.name = t.at(i).text;
            f.value = i + 2;
        } else {
            f.value = i;
        }
        const size_t end = expressionEnd(t, f.value);
        if (end == kNone || end == f.value) return false;
        if (t.isOp(f.value, "{")) f.table = closing(t, f.value) + 1 == end;
        fields.push_back(std::move(f));
        if (t.isOp(end, ",") || t.isOp(end, ";")) {
            i = end + 1;
        } else if (t.isOp(end, "}")) {
            i = end;
        } else {
            return false;
        }
    }
    return true;
}

// The one field of fields that holds key, or null when none does for sure.
// Elements past the positional fields may come from a call's results (or
// be missing): either way no field shows them.
const Field* fieldOf(const std::vector<Field>& fields, const DaxLuaKey& key) {
    const Field* found = nullptr;
    int matches = 0;
    int positional = 0;
    for (const Field& f : fields) {
        bool match = false;
        switch (f.kind) {
        case Field::kComputedKey:
            return nullptr;  // it may be any key
        case Field::kNamed:
            match = !key.name.empty() && f.name == key.name;
            break;
        case Field::kLiteralKey:
            match = key.name.empty() ? f.number_key && f.number == key.element : !f.number_key && f.name == key.name;
            break;
        case Field::kPositional:
            ++positional;
            match = key.name.empty() && positional == key.element;
            break;
        }
        if (match) {
            found = &f;
            ++matches;
        }
    }
    return matches == 1 ? found : nullptr;
}

// --- assignments of globals -----------------------------------------------------

bool isKeyword(const std::string& w) {
    static const char* const kKeywords[] = {"and",  "break", "do",     "else", "elseif", "end",   "false",
                                            "for",  "function", "if",  "in",   "local",  "nil",   "not",
                                            "or",   "repeat", "return", "then", "true",  "until", "while"};
    for (const char* k : kKeywords) {
        if (w == k) return true;
    }
    return false;
}

// Names by which a script reaches its globals other than by a constant
// name: a global's name it sets there cannot be read from the source.
// package holds the globals as package.loaded._G and gives them to a table
// through package.seeall.
bool reachesGlobals(const std::string& w) {
    return w == "_G" || w == "rawset" || w == "setfenv" || w == "getfenv" || w == "module" || w == "loadstring" ||
           w == "load" || w == "package";
}

// Modules that require gives without loading a file, through which a
// script reaches its globals: _G itself, and package, which holds it.
bool reachesGlobalsAsModule(const std::string& name) { return name == "_G" || name == "package"; }

// Reads a whole source's statements for the globals they assign, keeping
// the locals in scope block by block as Lua's parser does: a block opens
// at "do", "then", "else", "repeat" and "function" and closes at "end",
// "elseif", "else" and "until"; a local is in scope from its declaration
// to the end of its block (parameters and a for loop's names in their
// function's and loop's block).
class GlobalAssignmentReader {
public:
    explicit GlobalAssignmentReader(const std::string& source) {
        bool bad = false;
        tokens_ = daxLuaTokens(source, &bad);
        out_.hidden = bad;
        list_ends_.assign(tokens_.size(), 0);
    }

    DaxLuaGlobalAssignments read() {
        if (out_.hidden) return std::move(out_);
        blocks_.emplace_back();
        functions_.emplace_back();
        for (size_t i = 0; at(i).kind != Token::kEnd;) i = step(i);
        return std::move(out_);
    }

private:
    struct Block {
        std::vector<std::string> locals;
        bool function = false;  // a function's body: its end closes the function
    };
    // What is open in the function being read: its brackets, and the
    // names of a for loop whose "do" is still to come.
    struct Function {
        int depth = 0;
        bool for_pending = false;
        std::vector<std::string> for_names;
    };

    const Token& at(size_t i) const { return i < tokens_.size() ? tokens_[i] : tokens_.back(); }
    bool isOp(size_t i, const char* op) const { return at(i).kind == Token::kOp && at(i).text == op; }
    bool isName(size_t i) const { return at(i).kind == Token::kName && !isKeyword(at(i).text); }
    Function& function() { return functions_.back(); }

    bool isLocal(const std::string& name) const {
        for (auto b = blocks_.rbegin(); b != blocks_.rend(); ++b) {
            for (const std::string& l : b->locals) {
                if (l == name) return true;
            }
        }
        return false;
    }
    void declare(const std::string& name) { blocks_.back().locals.push_back(name); }
    void closeBlock() {
        if (blocks_.size() <= 1) return;
        const bool function = blocks_.back().function;
        blocks_.pop_back();
        if (function && functions_.size() > 1) functions_.pop_back();
    }
    void record(const Token& name) { out_.lines[name.text].push_back(name.line); }

    // The index of the bracket that closes the one at i, or kNone.
    size_t matching(size_t i) const {
        int depth = 0;
        for (; at(i).kind != Token::kEnd; ++i) {
            const Token& t = at(i);
            if (t.kind != Token::kOp) continue;
            if (t.text == "(" || t.text == "[" || t.text == "{") ++depth;
            if (t.text == ")" || t.text == "]" || t.text == "}") --depth;
            if (depth == 0) return i;
        }
        return kNone;
    }

    // Whether the token at i, right after a variable at the start of a
    // statement, makes that variable a target: an "=", or a "," that goes
    // on with more variables up to an "=". A list's answer is kept for
    // each of its commas, so that a long list is read once.
    bool isTarget(size_t i) {
        if (isOp(i, "=")) return true;
        std::vector<size_t> commas;
        bool target = false;
        while (isOp(i, ",")) {
            if (list_ends_[i] != 0) {
                target = list_ends_[i] > 0;
                break;
            }
            commas.push_back(i);
            ++i;
            if (isName(i)) {
                ++i;
            } else if (isOp(i, "(")) {
                i = matching(i);
                if (i == kNone) break;
                ++i;
            } else {
                break;
            }
            for (;;) {
                if ((isOp(i, ".") || isOp(i, ":")) && at(i + 1).kind == Token::kName) {
                    i += 2;
                } else if (isOp(i, "[") || isOp(i, "(") || isOp(i, "{")) {
                    i = matching(i);
                    if (i == kNone) break;
                    ++i;
                } else if (at(i).kind == Token::kString) {
                    ++i;
                } else {
                    break;
                }
            }
            if (i == kNone) break;
            if (isOp(i, "=")) {
                target = true;
                break;
            }
        }
        for (size_t c : commas) list_ends_[c] = target ? 1 : -1;
        return target;
    }

    // "function" at i: a function statement's name, the parameters, and
    // the body's block.
    size_t openFunction(size_t i) {
        Block body;
        body.function = true;
        size_t j = i + 1;
        if (at(j).kind == Token::kName) {
            const Token& name = at(j);
            const bool plain = !isOp(j + 1, ".") && !isOp(j + 1, ":");
            if (plain && !isLocal(name.text)) record(name);
            if (!plain && name.text == "_G" && !isLocal("_G")) {
                // function _G.name(): a global of that name, unless it
                // goes on to a field of it.
                if (isOp(j + 1, ".") && at(j + 2).kind == Token::kName && !isOp(j + 3, ".") && !isOp(j + 3, ":")) {
                    record(at(j + 2));
                } else {
                    out_.hidden = true;
                }
            }
            ++j;
            while ((isOp(j, ".") || isOp(j, ":")) && at(j + 1).kind == Token::kName) {
                if (isOp(j, ":")) body.locals.push_back("self");
                j += 2;
            }
        }
        if (isOp(j, "(")) {
            for (++j; !isOp(j, ")") && at(j).kind != Token::kEnd; ++j) {
                if (at(j).kind == Token::kName) body.locals.push_back(at(j).text);
            }
            ++j;
        }
        blocks_.push_back(std::move(body));
        functions_.emplace_back();
        return j;
    }

    // _G at i, as a global: a field of a constant name is that global (set
    // when it is a target); any other use may reach any global.
    size_t globalsTable(size_t i) {
        size_t name = kNone;
        size_t next = i + 1;
        if (isOp(i + 1, ".") && at(i + 2).kind == Token::kName) {
            name = i + 2;
            next = i + 3;
        } else if (isOp(i + 1, "[") && at(i + 2).kind == Token::kString && at(i + 2).plain && isOp(i + 3, "]")) {
            name = i + 2;
            next = i + 4;
        }
        if (name == kNone || reachesGlobals(at(name).text)) {
            out_.hidden = true;
            return i + 1;
        }
        if (function().depth == 0 && isTarget(next)) record(Token{Token::kName, at(name).text, true, at(name).line});
        return next;
    }

    // require at i, as a global: a module named by a literal is a file of
    // its own (read as the state loads it) or a library; a name the script
    // computes may be "_G", and require itself taken as a value may be
    // called with one.
    size_t required(size_t i) {
        size_t name = kNone;
        if (at(i + 1).kind == Token::kString) {
            name = i + 1;
        } else if (isOp(i + 1, "(") && at(i + 2).kind == Token::kString && isOp(i + 3, ")")) {
            name = i + 2;
        }
        if (name == kNone || reachesGlobalsAsModule(at(name).text)) out_.hidden = true;
        return i + 1;
    }

    size_t step(size_t i) {
        const Token& t = at(i);
        if (t.kind == Token::kOp) {
            if (t.text == "(" || t.text == "[" || t.text == "{") ++function().depth;
            if (t.text == ")" || t.text == "]" || t.text == "}") --function().depth;
            return i + 1;
        }
        if (t.kind == Token::kString && t.text == "_G") out_.hidden = true;
        if (t.kind != Token::kName) return i + 1;
        const std::string& w = t.text;
        if (i > 0 && (isOp(i - 1, ".") || isOp(i - 1, ":"))) {
            // A field: only another way to the globals matters.
            if (w == "_G") out_.hidden = true;
            return i + 1;
        }
        if (w == "local") {
            if (at(i + 1).kind == Token::kName && at(i + 1).text == "function") {
                if (isName(i + 2)) declare(at(i + 2).text);
                return openFunction(i + 1);
            }
            size_t j = i + 1;
            while (isName(j)) {
                declare(at(j).text);
                if (!isOp(j + 1, ",")) {
                    ++j;
                    break;
                }
                j += 2;
            }
            return j;
        }
        if (w == "function") return openFunction(i);
        if (w == "for") {
            Function& f = function();
            f.for_names.clear();
            size_t j = i + 1;
            for (; isName(j) || isOp(j, ","); ++j) {
                if (isName(j)) f.for_names.push_back(at(j).text);
            }
            f.for_pending = true;
            return j;
        }
        if (w == "do") {
            Block b;
            Function& f = function();
            if (f.for_pending && f.depth == 0) {
                b.locals = std::move(f.for_names);
                f.for_names.clear();
                f.for_pending = false;
            }
            blocks_.push_back(std::move(b));
            return i + 1;
        }
        if (w == "then" || w == "repeat") {
            blocks_.emplace_back();
            return i + 1;
        }
        if (w == "else") {
            closeBlock();
            blocks_.emplace_back();
            return i + 1;
        }
        if (w == "end" || w == "elseif" || w == "until") {
            closeBlock();
            return i + 1;
        }
        if (isKeyword(w) || isLocal(w)) return i + 1;
        if (w == "_G") return globalsTable(i);
        if (w == "require") return required(i);
        if (reachesGlobals(w)) {
            out_.hidden = true;
            return i + 1;
        }
        if (function().depth == 0 && isTarget(i + 1)) record(t);
        return i + 1;
    }

    std::vector<Token> tokens_;
    std::vector<Block> blocks_;
    std::vector<Function> functions_;
    // For each comma of a list of variables already read: 1 when the list
    // is assigned, -1 when it is not (0: not read yet).
    std::vector<signed char> list_ends_;
    DaxLuaGlobalAssignments out_;
};

}  // namespace

int daxLuaSourceLine(const std::string& source, int call_line, const std::string& function,
                     const DaxLuaValuePath& path) {
    if (path.keys.empty() || path.argument < 1 || call_line < 1 || function.empty()) return 0;
    Tokens t(source, call_line);
    // The call: its arguments open on the call's line, right after the
    // function's name.
    size_t call = kNone;
    for (size_t i = t.first(); t.at(i).kind != Token::kEnd && t.at(i).line == call_line; ++i) {
        const bool opens = t.isOp(i, "(") || t.isOp(i, "{") || t.at(i).kind == Token::kString;
        if (opens && i > 0 && t.isName(i - 1, function.c_str())) {
            // A method call passes its object first: its arguments are
            // not the ones written.
            if (call != kNone || (i > 1 && t.isOp(i - 2, ":"))) return 0;
            call = i;
        }
    }
    if (call == kNone || t.at(call).kind == Token::kString) return 0;
    size_t table = kNone;
    if (t.isOp(call, "{")) {
        if (path.argument == 1) table = call;
    } else {
        size_t i = call + 1;
        for (int argument = 1; argument < path.argument; ++argument) {
            const size_t end = expressionEnd(t, i);
            if (end == kNone || !t.isOp(end, ",")) return 0;
            i = end + 1;
        }
        const size_t end = expressionEnd(t, i);
        if (t.isOp(i, "{") && end != kNone && closing(t, i) + 1 == end) table = i;
    }
    int line = 0;
    for (const DaxLuaKey& key : path.keys) {
        std::vector<Field> fields;
        if (table == kNone || !readFields(t, table, fields)) break;
        const Field* f = fieldOf(fields, key);
        if (f == nullptr) break;
        line = f->line;
        table = f->table ? f->value : kNone;
    }
    return line;
}

bool daxLuaReadSourceFile(const char* path, std::string& source) {
    source.clear();
    DaxWorldFile file;
    if (daxOpenWorldFile(path, file) != DaxWorldFileResult::kOpened) return false;
    char buf[65536];
    bool whole = false;
    for (;;) {
        const ssize_t n = ::read(file.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            whole = n == 0;
            break;
        }
        if (source.size() + static_cast<size_t>(n) > kDaxLuaWhereMaxBytes) break;
        source.append(buf, static_cast<size_t>(n));
    }
    ::close(file.fd);
    return whole;
}

int daxLuaFileLine(const char* path, int call_line, const std::string& function, const DaxLuaValuePath& value) {
    std::string source;
    return daxLuaReadSourceFile(path, source) ? daxLuaSourceLine(source, call_line, function, value) : 0;
}

DaxLuaGlobalAssignments daxLuaGlobalAssignments(const std::string& source) {
    return GlobalAssignmentReader(source).read();
}

void DaxLuaGlobalSites::add(size_t file, const DaxLuaGlobalAssignments& found) {
    if (gave_up_) return;
    if (found.hidden) {
        giveUp();
        return;
    }
    for (const auto& g : found.lines) {
        auto site = sites_.find(g.first);
        if (site == sites_.end()) {
            bytes_ += g.first.size() + kDaxLuaGlobalSiteBytes;
            if (bytes_ > kDaxLuaMaxGlobalSiteBytes) {
                giveUp();
                return;
            }
            site = sites_.emplace(g.first, Site{0, file, g.second.front()}).first;
        }
        site->second.count += g.second.size();
    }
}

void DaxLuaGlobalSites::giveUp() {
    gave_up_ = true;
    std::unordered_map<std::string, Site>().swap(sites_);
    bytes_ = 0;
}

bool DaxLuaGlobalSites::only(const std::string& name, size_t& file, int& line) const {
    if (gave_up_) return false;
    const auto site = sites_.find(name);
    if (site == sites_.end() || site->second.count != 1) return false;
    file = site->second.file;
    line = site->second.line;
    return true;
}

void DaxLuaGlobalSites::clear() {
    std::unordered_map<std::string, Site>().swap(sites_);
    bytes_ = 0;
    gave_up_ = false;
}

std::vector<DaxLuaToken> daxLuaTokens(const std::string& source, bool* bad) {
    std::vector<DaxLuaToken> tokens;
    Lexer lexer(source);
    do {
        tokens.push_back(lexer.next());
    } while (tokens.back().kind != DaxLuaToken::kEnd);
    if (bad != nullptr) *bad = lexer.bad();
    return tokens;
}
