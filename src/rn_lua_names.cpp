#include "rn_lua_names.h"

#include <cctype>

namespace {

// One token of Lua source, as far as naming files needs: a name, a string
// literal (its value), or one other character (a number is a name here).
struct Token {
    enum Kind { kName, kString, kOther } kind;
    std::string text;
};

// Lua 5.1's lexer, reduced to what tells code from comments and strings.
class Lexer {
public:
    explicit Lexer(const std::string& source) : s_(source) {}

    // The next token; false at the end of the source.
    bool next(Token& token) {
        for (;;) {
            while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
            if (at_ >= s_.size()) return false;
            if (s_.compare(at_, 2, "--") != 0) break;
            at_ += 2;
            std::string ignored;
            if (!longBracket(ignored)) {
                while (at_ < s_.size() && s_[at_] != '\n') ++at_;
            }
        }
        const char c = s_[at_];
        if (c == '"' || c == '\'') {
            token = Token{Token::kString, quoted(c)};
            return true;
        }
        if (c == '[') {
            std::string text;
            if (longBracket(text)) {
                token = Token{Token::kString, text};
                return true;
            }
        }
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            const size_t from = at_;
            while (at_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[at_])) || s_[at_] == '_')) ++at_;
            token = Token{Token::kName, s_.substr(from, at_ - from)};
            return true;
        }
        ++at_;
        token = Token{Token::kOther, std::string(1, c)};
        return true;
    }

private:
    // A long bracket at at_ ("[[", "[==[") up to its closing one, or the
    // end of the source: its text in text. False, with nothing read, when
    // at_ holds no long bracket.
    bool longBracket(std::string& text) {
        if (at_ >= s_.size() || s_[at_] != '[') return false;
        size_t open = at_ + 1;
        while (open < s_.size() && s_[open] == '=') ++open;
        if (open >= s_.size() || s_[open] != '[') return false;
        const std::string close = "]" + std::string(open - at_ - 1, '=') + "]";
        size_t from = open + 1;
        // A newline right after the opening bracket is no part of the text.
        if (from < s_.size() && s_[from] == '\n') ++from;
        const size_t end = s_.find(close, from);
        text = s_.substr(from, end == std::string::npos ? std::string::npos : end - from);
        at_ = end == std::string::npos ? s_.size() : end + close.size();
        return true;
    }

    // A quoted string at at_, its escapes read as Lua reads them; an
    // unfinished one ends at its line's end.
    std::string quoted(char quote) {
        std::string text;
        ++at_;
        while (at_ < s_.size() && s_[at_] != quote && s_[at_] != '\n') {
            char c = s_[at_++];
            if (c == '\\' && at_ < s_.size()) {
                c = s_[at_++];
                if (std::isdigit(static_cast<unsigned char>(c))) {
                    int value = c - '0';
                    for (int i = 0; i < 2 && at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]));
                         ++i) {
                        value = value * 10 + (s_[at_++] - '0');
                    }
                    c = static_cast<char>(value);
                } else {
                    switch (c) {
                    case 'a': c = '\a'; break;
                    case 'b': c = '\b'; break;
                    case 'f': c = '\f'; break;
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;
                    case 'v': c = '\v'; break;
                    default: break;  // the character itself: \\, \", a newline
                    }
                }
            }
            text += c;
        }
        if (at_ < s_.size() && s_[at_] == quote) ++at_;
        return text;
    }

    const std::string& s_;
    size_t at_ = 0;
};

// The functions whose first argument names a file to run or load, and
// whether they take a module's name.
struct Loader {
    const char* name;
    bool module;
};
const Loader kLoaders[] = {
    {"dofile", false}, {"dofileopt", false}, {"loadfile", false}, {"set_trigger", false}, {"require", true},
};

const Loader* loaderNamed(const std::string& name) {
    for (const Loader& l : kLoaders) {
        if (name == l.name) return &l;
    }
    return nullptr;
}

}  // namespace

std::vector<std::string> rnLuaFilesNamed(const std::string& source) {
    std::vector<Token> tokens;
    Lexer lexer(source);
    for (Token token; lexer.next(token);) tokens.push_back(std::move(token));
    const auto is = [&tokens](size_t i, Token::Kind kind, const char* text = nullptr) {
        return i < tokens.size() && tokens[i].kind == kind && (text == nullptr || tokens[i].text == text);
    };
    std::vector<std::string> names;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Loader* loader = tokens[i].kind == Token::kName ? loaderNamed(tokens[i].text) : nullptr;
        if (loader == nullptr) continue;
        // f "name" (a call of the string alone), or f("name") and
        // f("name", ...) with the string whole.
        size_t literal = 0;
        if (is(i + 1, Token::kString)) {
            literal = i + 1;
        } else if (is(i + 1, Token::kOther, "(") && is(i + 2, Token::kString) &&
                   (is(i + 3, Token::kOther, ")") || is(i + 3, Token::kOther, ","))) {
            literal = i + 2;
        } else {
            continue;
        }
        std::string name = tokens[literal].text;
        if (loader->module) {
            for (char& c : name) c = c == '.' ? '/' : c;
            name += ".lua";
        }
        names.push_back(std::move(name));
    }
    return names;
}
