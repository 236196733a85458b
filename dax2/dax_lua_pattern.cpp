#include "dax2/dax_lua_pattern.h"

#include <cctype>
#include <cstddef>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "dax2/dax_lua_budget.h"
#include "dax2/dax_lua_lib.h"

// Everything here is called by Lua and raises Lua errors (longjmp) from
// any depth of the matcher: the frames hold only plain values.

namespace {

constexpr ptrdiff_t kCapUnfinished = -1;
constexpr ptrdiff_t kCapPosition = -2;

// Items nested inside each other that one match may have. Each takes
// about 130 bytes of C stack (about 380 in the sanitizer build), so 5,000
// take 0.65 MB (1.9 MB) of the 8 MB stack of the main thread, the only one
// scripts run on, beside what Lua's own nested calls take: far more than
// any useful pattern, and far fewer than would overflow the stack. The
// matcher never calls back into Lua while it recurses, so one match at a
// time goes this deep.
constexpr int kMaxDepth = 5000;

// Steps gathered before they are charged to the run: each is a character
// compared, a few nanoseconds like a Lua instruction.
constexpr unsigned long kChargeStep = 4096;

// Pattern characters that make string.find match rather than search for
// the plain text.
const char* const kSpecials = "^$*+?.([%-";

struct Capture {
    const char* init;
    ptrdiff_t len;  // kCapUnfinished while open, kCapPosition for ()
};

struct Matcher {
    lua_State* L;
    const char* src_init;
    const char* src_end;
    const char* p_end;  // the pattern ends at its first NUL, as in Lua 5.1
    int level;          // captures begun
    int depth;          // nested match calls
    unsigned long steps;  // not charged yet
    Capture capture[LUA_MAXCAPTURES];
};

void begin(Matcher& m, lua_State* L, const char* s, size_t len, const char* p) {
    m.L = L;
    m.src_init = s;
    m.src_end = s + len;
    m.p_end = p + std::strlen(p);
    m.level = 0;
    m.depth = 0;
    m.steps = 0;
}

void charge(Matcher& m) {
    const unsigned long steps = m.steps;
    m.steps = 0;
    if (steps != 0) {
        DaxLuaBudget::chargeWork(m.L, steps);
    }
}

inline void count(Matcher& m, unsigned long n = 1) {
    m.steps += n;
    if (m.steps >= kChargeStep) {
        charge(m);
    }
}

inline int uc(char c) { return static_cast<unsigned char>(c); }

// Whether c is in the class %cl.
bool classMatches(int c, int cl) {
    bool in = false;
    switch (std::tolower(cl)) {
        case 'a': in = std::isalpha(c) != 0; break;
        case 'c': in = std::iscntrl(c) != 0; break;
        case 'd': in = std::isdigit(c) != 0; break;
        case 'l': in = std::islower(c) != 0; break;
        case 'p': in = std::ispunct(c) != 0; break;
        case 's': in = std::isspace(c) != 0; break;
        case 'u': in = std::isupper(c) != 0; break;
        case 'w': in = std::isalnum(c) != 0; break;
        case 'x': in = std::isxdigit(c) != 0; break;
        case 'z': in = c == 0; break;
        default: return cl == c;  // %. stands for the character itself
    }
    return std::isupper(cl) ? !in : in;
}

// Whether c is in the set [...] from p (at '[') to close (at ']').
bool setMatches(int c, const char* p, const char* close) {
    bool in_set = true;
    if (p[1] == '^') {
        in_set = false;
        ++p;
    }
    while (++p < close) {
        if (*p == '%') {
            ++p;
            if (classMatches(c, uc(*p))) return in_set;
        } else if (p[1] == '-' && p + 2 < close) {
            p += 2;
            if (uc(p[-2]) <= c && c <= uc(*p)) return in_set;
        } else if (uc(*p) == c) {
            return in_set;
        }
    }
    return !in_set;
}

// The end of the single-character item at p.
const char* itemEnd(Matcher& m, const char* p) {
    const char c = *p++;
    if (c == '%') {
        if (p >= m.p_end) luaL_error(m.L, "malformed pattern (ends with '%%')");
        return p + 1;
    }
    if (c == '[') {
        if (p < m.p_end && *p == '^') ++p;
        // The first character of a set may be ']' itself.
        do {
            if (p >= m.p_end) luaL_error(m.L, "malformed pattern (missing ']')");
            if (*p++ == '%' && p < m.p_end) ++p;
        } while (p >= m.p_end || *p != ']');
        return p + 1;
    }
    return p;
}

// Whether the character at s matches the item from p to ep. A set is
// gone through to its end at worst: that counts as its length.
bool itemMatches(Matcher& m, const char* s, const char* p, const char* ep) {
    if (s >= m.src_end) return false;
    const int c = uc(*s);
    switch (*p) {
        case '.': return true;
        case '%': return classMatches(c, uc(p[1]));
        case '[':
            count(m, static_cast<unsigned long>(ep - p));
            return setMatches(c, p, ep - 1);
        default: return uc(*p) == c;
    }
}

const char* match(Matcher& m, const char* s, const char* p);

const char* matchBalance(Matcher& m, const char* s, const char* p) {
    if (p + 1 >= m.p_end) luaL_error(m.L, "unbalanced pattern");
    if (s >= m.src_end || *s != *p) return nullptr;
    const char open = p[0];
    const char close = p[1];
    int depth = 1;
    while (++s < m.src_end) {
        count(m);
        if (*s == close) {
            if (--depth == 0) return s + 1;
        } else if (*s == open) {
            ++depth;
        }
    }
    return nullptr;
}

int captureIndex(Matcher& m, int digit) {
    const int l = digit - '1';
    if (l < 0 || l >= m.level || m.capture[l].len == kCapUnfinished) {
        luaL_error(m.L, "invalid capture index");
    }
    return l;
}

// %1 .. %9: the text of a closed capture again.
const char* matchBackReference(Matcher& m, const char* s, int digit) {
    const Capture& c = m.capture[captureIndex(m, digit)];
    if (c.len == kCapPosition) return nullptr;
    const size_t len = static_cast<size_t>(c.len);
    count(m, 1 + len / 16);
    if (static_cast<size_t>(m.src_end - s) >= len && std::memcmp(c.init, s, len) == 0) return s + len;
    return nullptr;
}

const char* startCapture(Matcher& m, const char* s, const char* p, ptrdiff_t what) {
    if (m.level >= LUA_MAXCAPTURES) luaL_error(m.L, "too many captures");
    m.capture[m.level].init = s;
    m.capture[m.level].len = what;
    ++m.level;
    const char* r = match(m, s, p);
    if (r == nullptr) --m.level;
    return r;
}

const char* endCapture(Matcher& m, const char* s, const char* p) {
    int l = m.level - 1;
    while (l >= 0 && m.capture[l].len != kCapUnfinished) --l;
    if (l < 0) luaL_error(m.L, "invalid pattern capture");
    m.capture[l].len = s - m.capture[l].init;
    const char* r = match(m, s, p);
    if (r == nullptr) m.capture[l].len = kCapUnfinished;
    return r;
}

// item*: as many as match, then fewer until the rest matches.
const char* longest(Matcher& m, const char* s, const char* p, const char* ep) {
    ptrdiff_t n = 0;
    while (itemMatches(m, s + n, p, ep)) {
        ++n;
        count(m);
    }
    for (; n >= 0; --n) {
        if (const char* r = match(m, s + n, ep + 1)) return r;
    }
    return nullptr;
}

// item-: as few as let the rest match.
const char* shortest(Matcher& m, const char* s, const char* p, const char* ep) {
    for (;;) {
        if (const char* r = match(m, s, ep + 1)) return r;
        if (!itemMatches(m, s, p, ep)) return nullptr;
        ++s;
    }
}

// Matches the pattern from p against the subject from s; the end of the
// match, or null.
const char* matchHere(Matcher& m, const char* s, const char* p) {
    for (;;) {
        count(m);
        if (p == m.p_end) return s;
        switch (*p) {
            case '(':
                if (p + 1 < m.p_end && p[1] == ')') return startCapture(m, s, p + 2, kCapPosition);
                return startCapture(m, s, p + 1, kCapUnfinished);
            case ')':
                return endCapture(m, s, p + 1);
            case '$':
                if (p + 1 == m.p_end) return s == m.src_end ? s : nullptr;
                break;
            case '%':
                if (p + 1 >= m.p_end) break;  // itemEnd reports it
                if (p[1] == 'b') {
                    s = matchBalance(m, s, p + 2);
                    if (s == nullptr) return nullptr;
                    p += 4;
                    continue;
                }
                if (p[1] == 'f') {
                    p += 2;
                    if (p >= m.p_end || *p != '[') luaL_error(m.L, "missing '[' after '%%f' in pattern");
                    const char* ep = itemEnd(m, p);
                    const int before = s == m.src_init ? 0 : uc(s[-1]);
                    const int here = s < m.src_end ? uc(*s) : 0;
                    count(m, 2 * static_cast<unsigned long>(ep - p));
                    if (setMatches(before, p, ep - 1) || !setMatches(here, p, ep - 1)) return nullptr;
                    p = ep;
                    continue;
                }
                if (std::isdigit(uc(p[1]))) {
                    s = matchBackReference(m, s, uc(p[1]));
                    if (s == nullptr) return nullptr;
                    p += 2;
                    continue;
                }
                break;
            default:
                break;
        }
        const char* ep = itemEnd(m, p);
        const bool matched = itemMatches(m, s, p, ep);
        switch (ep < m.p_end ? *ep : '\0') {
            case '?':
                if (matched) {
                    if (const char* r = match(m, s + 1, ep + 1)) return r;
                }
                p = ep + 1;
                continue;
            case '*':
                return longest(m, s, p, ep);
            case '+':
                return matched ? longest(m, s + 1, p, ep) : nullptr;
            case '-':
                return shortest(m, s, p, ep);
            default:
                if (!matched) return nullptr;
                ++s;
                p = ep;
                continue;
        }
    }
}

const char* match(Matcher& m, const char* s, const char* p) {
    if (++m.depth > kMaxDepth) luaL_error(m.L, "pattern too complex");
    const char* r = matchHere(m, s, p);
    --m.depth;
    return r;
}

void pushCapture(Matcher& m, int i, const char* s, const char* e) {
    if (i >= m.level) {
        if (i != 0) luaL_error(m.L, "invalid capture index");
        lua_pushlstring(m.L, s, static_cast<size_t>(e - s));  // the whole match
        return;
    }
    const Capture& c = m.capture[i];
    if (c.len == kCapUnfinished) luaL_error(m.L, "unfinished capture");
    if (c.len == kCapPosition) {
        lua_pushinteger(m.L, static_cast<lua_Integer>(c.init - m.src_init + 1));
    } else {
        lua_pushlstring(m.L, c.init, static_cast<size_t>(c.len));
    }
}

// Pushes the captures, or the whole match (s .. e) when there are none and
// s is given; returns how many.
int pushCaptures(Matcher& m, const char* s, const char* e) {
    const int n = (m.level == 0 && s != nullptr) ? 1 : m.level;
    luaL_checkstack(m.L, n, "too many captures");
    for (int i = 0; i < n; ++i) pushCapture(m, i, s, e);
    return n;
}

// A position of Lua's string functions (negative: from the end) as an
// offset from the start, 0 for positions before it.
ptrdiff_t startOffset(lua_Integer pos, size_t len) {
    if (pos < 0) pos += static_cast<lua_Integer>(len) + 1;
    ptrdiff_t offset = pos > 0 ? static_cast<ptrdiff_t>(pos) - 1 : 0;
    if (static_cast<size_t>(offset) > len) offset = static_cast<ptrdiff_t>(len);
    return offset;
}

// The first place of the text p (lp bytes) in s (ls bytes), or null,
// counting the characters compared.
const char* findPlain(Matcher& m, const char* s, size_t ls, const char* p, size_t lp) {
    if (lp == 0) return s;
    if (lp > ls) return nullptr;
    const char* last = s + (ls - lp);
    const char* at = s;
    while (at <= last) {
        const char* hit = static_cast<const char*>(std::memchr(at, p[0], static_cast<size_t>(last - at) + 1));
        if (hit == nullptr) {
            count(m, static_cast<unsigned long>(last - at) / 64 + 1);
            return nullptr;
        }
        size_t same = 1;
        while (same < lp && hit[same] == p[same]) ++same;
        count(m, static_cast<unsigned long>(hit - at) / 64 + 1 + same / 16);
        if (same == lp) return hit;
        at = hit + 1;
    }
    return nullptr;
}

int findOrMatch(lua_State* L, bool find) {
    size_t ls = 0;
    size_t lp = 0;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    const ptrdiff_t init = startOffset(daxLuaOptIntegerArg(L, 3, 1), ls);
    Matcher m;
    begin(m, L, s, ls, p);
    if (find && (lua_toboolean(L, 4) || std::strpbrk(p, kSpecials) == nullptr)) {
        const char* at = findPlain(m, s + init, ls - static_cast<size_t>(init), p, lp);
        charge(m);
        if (at != nullptr) {
            lua_pushinteger(L, static_cast<lua_Integer>(at - s + 1));
            lua_pushinteger(L, static_cast<lua_Integer>(at - s + static_cast<ptrdiff_t>(lp)));
            return 2;
        }
    } else {
        const bool anchored = *p == '^';
        if (anchored) ++p;
        const char* from = s + init;
        do {
            m.level = 0;
            m.depth = 0;
            if (const char* e = match(m, from, p)) {
                charge(m);
                if (find) {
                    lua_pushinteger(L, static_cast<lua_Integer>(from - s + 1));
                    lua_pushinteger(L, static_cast<lua_Integer>(e - s));
                    return pushCaptures(m, nullptr, nullptr) + 2;
                }
                return pushCaptures(m, from, e);
            }
        } while (from++ < m.src_end && !anchored);
        charge(m);
    }
    lua_pushnil(L);
    return 1;
}

}  // namespace

int daxLuaFind(lua_State* L) { return findOrMatch(L, true); }
int daxLuaMatch(lua_State* L) { return findOrMatch(L, false); }

namespace {

// The iterator of gmatch: upvalues subject, pattern and the offset to go
// on from. A '^' matches itself here, as in Lua 5.1.
int gmatchNext(lua_State* L) {
    size_t ls = 0;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char* p = lua_tostring(L, lua_upvalueindex(2));
    Matcher m;
    begin(m, L, s, ls, p);
    for (const char* from = s + lua_tointeger(L, lua_upvalueindex(3)); from <= m.src_end; ++from) {
        m.level = 0;
        m.depth = 0;
        if (const char* e = match(m, from, p)) {
            // An empty match moves on by one, or the loop would not end.
            lua_Integer next = static_cast<lua_Integer>(e - s);
            if (e == from) ++next;
            lua_pushinteger(L, next);
            lua_replace(L, lua_upvalueindex(3));
            charge(m);
            return pushCaptures(m, from, e);
        }
    }
    charge(m);
    return 0;
}

}  // namespace

int daxLuaGmatch(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, gmatchNext, 3);
    return 1;
}

// The replacement text of gsub (argument 3) for the match s .. e:
// %0 is the match, %1 .. %9 its captures, '%' before anything else that
// character.
void addReplacementText(Matcher& m, luaL_Buffer* b, const char* s, const char* e) {
    size_t len = 0;
    const char* text = lua_tolstring(m.L, 3, &len);
    count(m, 1 + len / 16);
    for (size_t i = 0; i < len; ++i) {
        if (text[i] != '%') {
            luaL_addchar(b, text[i]);
            continue;
        }
        ++i;
        // A '%' at the very end adds the string's terminating NUL, as in
        // Lua 5.1.
        const char c = i < len ? text[i] : '\0';
        if (!std::isdigit(uc(c))) {
            luaL_addchar(b, c);
        } else if (c == '0') {
            luaL_addlstring(b, s, static_cast<size_t>(e - s));
        } else {
            pushCapture(m, c - '1', s, e);
            luaL_addvalue(b);
        }
    }
}

void addReplacement(Matcher& m, luaL_Buffer* b, const char* s, const char* e) {
    lua_State* L = m.L;
    switch (lua_type(L, 3)) {
        case LUA_TNUMBER:
        case LUA_TSTRING:
            addReplacementText(m, b, s, e);
            return;
        case LUA_TFUNCTION: {
            lua_pushvalue(L, 3);
            const int n = pushCaptures(m, s, e);
            lua_call(L, n, 1);
            break;
        }
        default:  // a table
            pushCapture(m, 0, s, e);
            lua_gettable(L, 3);
            break;
    }
    if (!lua_toboolean(L, -1)) {
        // nil or false keeps the match as it was.
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(b);
}

int daxLuaGsub(lua_State* L) {
    size_t ls = 0;
    const char* src = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checkstring(L, 2);
    const int repl = lua_type(L, 3);
    const lua_Integer max_n = daxLuaOptIntegerArg(L, 4, static_cast<lua_Integer>(ls) + 1);
    Matcher m;
    begin(m, L, src, ls, p);
    const bool anchored = *p == '^';
    if (anchored) ++p;
    luaL_argcheck(L, repl == LUA_TNUMBER || repl == LUA_TSTRING || repl == LUA_TFUNCTION || repl == LUA_TTABLE, 3,
                  "string/function/table expected");
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    int n = 0;
    while (n < max_n) {
        m.level = 0;
        m.depth = 0;
        const char* e = match(m, src, p);
        if (e != nullptr) {
            ++n;
            addReplacement(m, &b, src, e);
        }
        if (e != nullptr && e > src) {
            src = e;
        } else if (src < m.src_end) {
            luaL_addchar(&b, *src++);
        } else {
            break;
        }
        if (anchored) break;
    }
    charge(m);
    luaL_addlstring(&b, src, static_cast<size_t>(m.src_end - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, n);
    return 2;
}

// string.rep: an empty string, or a count below one, gives "" at once
// (Lua 5.1 counts to the count first). Anything else is built in one block
// of the result's size, so that it takes the memory of two results at most
// (not three, as pieces joined in turn would), after the garbage was
// collected when they would not fit beside it. A result that does not fit
// is refused as memory before any work; the copying is charged by the
// result's bytes.
int daxLuaRep(lua_State* L) {
    size_t len = 0;
    const char* s = luaL_checklstring(L, 1, &len);
    const lua_Integer n = daxLuaIntegerArg(L, 2);
    if (len == 0 || n <= 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    const size_t count = static_cast<size_t>(n);
    // A result too large to be held asks for more than any memory; the
    // allocation is refused as "not enough memory".
    const size_t total = count > (~size_t(0) / 4) / len ? ~size_t(0) / 4 : count * len;
    DaxLuaBudget::makeRoom(L, 2 * total);
    char* block = static_cast<char*>(lua_newuserdata(L, total));
    DaxLuaBudget::chargeWork(L, static_cast<unsigned long>(total / kDaxLuaBytesPerStep));
    // The copies made so far, copied again: a few large copies for a
    // short string repeated many times.
    std::memcpy(block, s, len);
    for (size_t done = len; done < total;) {
        const size_t piece = done < total - done ? done : total - done;
        std::memcpy(block + done, block, piece);
        done += piece;
    }
    lua_pushlstring(L, block, total);
    return 1;
}
