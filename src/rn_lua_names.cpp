#include "rn_lua_names.h"

#include "dax2/dax_lua_where.h"

namespace {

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
    const std::vector<DaxLuaToken> tokens = daxLuaTokens(source);
    const auto is = [&tokens](size_t i, DaxLuaToken::Kind kind, const char* text = nullptr) {
        return i < tokens.size() && tokens[i].kind == kind && (text == nullptr || tokens[i].text == text);
    };
    std::vector<std::string> names;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Loader* loader = tokens[i].kind == DaxLuaToken::kName ? loaderNamed(tokens[i].text) : nullptr;
        if (loader == nullptr) continue;
        // A field or a method of that name is another function.
        if (i > 0 && (is(i - 1, DaxLuaToken::kOp, ".") || is(i - 1, DaxLuaToken::kOp, ":"))) continue;
        // f "name" (a call of the string alone), or f("name") and
        // f("name", ...) with the string whole.
        size_t literal = 0;
        if (is(i + 1, DaxLuaToken::kString)) {
            literal = i + 1;
        } else if (is(i + 1, DaxLuaToken::kOp, "(") && is(i + 2, DaxLuaToken::kString) &&
                   (is(i + 3, DaxLuaToken::kOp, ")") || is(i + 3, DaxLuaToken::kOp, ","))) {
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
