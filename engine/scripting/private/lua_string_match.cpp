/*
 * Runs pattern find, match, gmatch and gsub for scripts on a backtracking matcher that counts its
 * own work and charges it to the call's budget. The entry points read the Lua arguments, fill a
 * MatchState and try the pattern at successive start positions. Match walks pattern and subject
 * together and hands captures, repetitions, balanced pairs and back references to helpers, several
 * of which call it again for the rest of the pattern. Captures live in the shared MatchState, so
 * the capture helpers undo their change when the rest fails. Steps are charged in batches, and
 * Settle pays the remainder after a search.
 */
#include "engine/scripting/private/lua_string_match.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/scripting/private/lua_budget.h"

namespace kavo::scripting {
namespace {

// Size of the capture array in MatchState; StartCapture raises an error before it would write past
// it.
constexpr int kMaxCaptures = 32;
// Nesting of the matcher (each optional or repeated item that backtracks
// goes one level deeper); past it "pattern too complex", as LuaJIT says.
constexpr int kMaxDepth = 200;
// Marks in Capture::len. Both are negative, so neither can be mistaken for the length of captured
// text, which is zero or more.
constexpr std::ptrdiff_t kCapUnfinished = -1;
constexpr std::ptrdiff_t kCapPosition = -2;
// Steps counted before they are charged to the call's budget.
constexpr std::uint64_t kStepsPerCharge = 4096;
constexpr char kEsc = '%';

// Character classes of the C locale, as Lua's patterns use them.
bool IsUpper(unsigned c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(unsigned c) { return c >= 'a' && c <= 'z'; }
bool IsAlpha(unsigned c) { return IsUpper(c) || IsLower(c); }
bool IsDigit(unsigned c) { return c >= '0' && c <= '9'; }
bool IsAlnum(unsigned c) { return IsAlpha(c) || IsDigit(c); }
// The range from '\t' to '\r' covers the codes 9 to 13: tab, newline, vertical tab, form feed and
// carriage return.
bool IsSpace(unsigned c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsCntrl(unsigned c) { return c < 32 || c == 127; }
bool IsPunct(unsigned c) { return c > 32 && c < 127 && !IsAlnum(c); }
// Setting bit 0x20 folds upper case onto lower case, so 'A' (0x41) is tested as 'a' (0x61).
bool IsXdigit(unsigned c) { return IsDigit(c) || ((c | 0x20u) >= 'a' && (c | 0x20u) <= 'f'); }

[[noreturn]] void Raise(lua_State* state, const char* text) {
    // The text goes through "%s" because some messages contain a '%' themselves, which luaL_error
    // would otherwise read as a format directive.
    luaL_error(state, "%s", text);
    std::abort();  // luaL_error does not return
}

// One capture: where it starts in the subject, and its length or one of the two negative marks
// above.
struct Capture {
    const char* init = nullptr;
    std::ptrdiff_t len = 0;
};

// State of one library call. The pointers refer to a string that Lua owns, so it must stay
// reachable from the stack or an upvalue while they are used. Callers reset level and depth before
// each start position, while steps runs on across them.
struct MatchState {
    const char* srcInit = nullptr;
    const char* srcEnd = nullptr;
    lua_State* state = nullptr;
    int level = 0;
    int depth = 0;
    std::uint64_t steps = 0;
    Capture capture[kMaxCaptures];
};

// Adds work to the running count and passes it on once 4096 steps have gathered, so the budget is
// not touched for each character. This may raise a Lua error and not return.
void Charge(MatchState& ms, std::uint64_t steps) {
    ms.steps += steps;
    if (ms.steps >= kStepsPerCharge) {
        const std::uint64_t due = ms.steps;
        // Cleared before the call, so the same steps cannot be charged a second time by Settle.
        ms.steps = 0;
        ChargeBudgetOrRaise(ms.state, due);
    }
}

// Charges what is left at the end of a call.
void Settle(MatchState& ms) {
    ChargeBudget(ms.state, ms.steps);
    ms.steps = 0;
}

// Returns the position just after the single-character item at p, which is where a repetition
// suffix would stand. For "%d+" that is the '+', for "[a-z]*" the '*'. The caller makes sure p is
// not at the pattern's end.
const char* ClassEnd(MatchState& ms, const char* p) {
    switch (*p++) {
        case kEsc:
            if (*p == '\0') {
                Raise(ms.state, "malformed pattern (ends with '%')");
            }
            return p + 1;
        case '[':
            if (*p == '^') {
                ++p;
            }
            // The body runs before the test for ']', so a ']' placed first belongs to the set:
            // "[]]" is a set holding just ']'.
            do {  // up to the closing ']'
                if (*p == '\0') {
                    Raise(ms.state, "malformed pattern (missing ']')");
                }
                if (*(p++) == kEsc && *p != '\0') {
                    ++p;  // an escape such as "%]"
                }
            } while (*p != ']');
            return p + 1;
        default:
            return p;
    }
}

// Tests c against the class letter cl. An upper-case letter means the complement: "%S" with 'x'
// computes IsSpace as false and returns true.
bool MatchClass(unsigned c, unsigned cl) {
    bool result = false;
    switch (IsUpper(cl) ? cl + ('a' - 'A') : cl) {
        case 'a':
            result = IsAlpha(c);
            break;
        case 'c':
            result = IsCntrl(c);
            break;
        case 'd':
            result = IsDigit(c);
            break;
        case 'l':
            result = IsLower(c);
            break;
        case 'p':
            result = IsPunct(c);
            break;
        case 's':
            result = IsSpace(c);
            break;
        case 'u':
            result = IsUpper(c);
            break;
        case 'w':
            result = IsAlnum(c);
            break;
        case 'x':
            result = IsXdigit(c);
            break;
        // A pattern ends at its first zero byte, so "%z" is the way to ask for a zero byte in the
        // subject.
        case 'z':
            result = c == 0;
            break;
        default:
            // Not a class letter, so the escaped character stands for itself, as in "%." or "%%".
            // The comparison uses cl as written, with no case folding.
            return cl == c;
    }
    return IsUpper(cl) ? !result : result;
}

// `p` is the set's '[' and `ec` its closing ']'.
bool MatchBracketClass(unsigned c, const char* p, const char* ec) {
    // The value to return on a hit; a leading '^' flips it, and running out of members returns the
    // opposite.
    bool found = true;
    if (*(p + 1) == '^') {
        found = false;
        ++p;
    }
    while (++p < ec) {
        if (*p == kEsc) {
            ++p;
            if (MatchClass(c, static_cast<unsigned char>(*p))) {
                return found;
            }
        } else if (*(p + 1) == '-' && p + 2 < ec) {
            p += 2;
            if (static_cast<unsigned char>(*(p - 2)) <= c && c <= static_cast<unsigned char>(*p)) {
                return found;
            }
        } else if (static_cast<unsigned char>(*p) == c) {
            return found;
        }
    }
    return !found;
}

// Tests one character against the item from p up to ep, where ep comes from ClassEnd; for a set,
// ep - 1 is therefore its ']'. Callers check first that the subject has a character left.
bool SingleMatch(unsigned c, const char* p, const char* ep) {
    switch (*p) {
        case '.':
            return true;
        case kEsc:
            return MatchClass(c, static_cast<unsigned char>(*(p + 1)));
        case '[':
            return MatchBracketClass(c, p, ep - 1);
        default:
            return static_cast<unsigned char>(*p) == c;
    }
}

const char* Match(MatchState& ms, const char* s, const char* p);

// Handles "%bxy", with p at the opening delimiter. It counts nesting and returns the position
// after the closer that brings the count to zero: "%b()" on "(a(b)c)d" goes 1, 2, 1, 0 and ends
// before the 'd'.
const char* MatchBalance(MatchState& ms, const char* s, const char* p) {
    if (*p == '\0' || *(p + 1) == '\0') {
        Raise(ms.state, "unbalanced pattern");
    }
    if (s >= ms.srcEnd || *s != *p) {
        return nullptr;
    }
    const char open = *p;
    const char close = *(p + 1);
    int depth = 1;
    while (++s < ms.srcEnd) {
        Charge(ms, 1);
        // The closer is tested first, so with two equal delimiters, as in "%b||", the next one
        // closes the pair instead of nesting deeper.
        if (*s == close) {
            if (--depth == 0) {
                return s + 1;
            }
        } else if (*s == open) {
            ++depth;
        }
    }
    return nullptr;
}

// Greedy repetition for '*' and '+'. With "%d*5" on "1255" it counts four digits, finds no '5'
// after them, gives one back and matches the last '5'.
const char* MaxExpand(MatchState& ms, const char* s, const char* p, const char* ep) {
    std::ptrdiff_t i = 0;
    while (s + i < ms.srcEnd && SingleMatch(static_cast<unsigned char>(*(s + i)), p, ep)) {
        ++i;
        Charge(ms, 1);
    }
    // The longest run first, giving back one character at a time.
    for (; i >= 0; --i) {
        if (const char* result = Match(ms, s + i, ep + 1)) {
            return result;
        }
    }
    return nullptr;
}

// Shortest repetition first, for '-'. With "a-b" on "aab" the rest "b" is tried after zero, one
// and two 'a's and fits the third time. It needs no charge of its own, as each round enters Match,
// which charges a step.
const char* MinExpand(MatchState& ms, const char* s, const char* p, const char* ep) {
    for (;;) {
        if (const char* result = Match(ms, s, ep + 1)) {
            return result;
        }
        if (s < ms.srcEnd && SingleMatch(static_cast<unsigned char>(*s), p, ep)) {
            ++s;  // one more repetition
        } else {
            return nullptr;
        }
    }
}

// Opens a capture at s and matches the rest of the pattern. `what` is the unfinished mark for "("
// or the position mark for "()", which needs no closing.
const char* StartCapture(MatchState& ms, const char* s, const char* p, std::ptrdiff_t what) {
    if (ms.level >= kMaxCaptures) {
        Raise(ms.state, "too many captures");
    }
    ms.capture[ms.level].init = s;
    ms.capture[ms.level].len = what;
    ++ms.level;
    const char* result = Match(ms, s, p);
    if (result == nullptr) {
        // The rest failed, so the slot is released; another way of matching must find the level as
        // it was before.
        --ms.level;
    }
    return result;
}

// Closes the innermost capture still open by searching down from the newest slot. In "((a)b)" the
// first ')' closes slot 1 and the second closes slot 0.
const char* EndCapture(MatchState& ms, const char* s, const char* p) {
    int open = ms.level - 1;
    while (open >= 0 && ms.capture[open].len != kCapUnfinished) {
        --open;
    }
    if (open < 0) {
        Raise(ms.state, "invalid pattern capture");
    }
    ms.capture[open].len = s - ms.capture[open].init;
    const char* result = Match(ms, s, p);
    if (result == nullptr) {
        // Reopened for backtracking: an earlier choice may be retried and reach this ')' at
        // another position, and it must find the capture open again.
        ms.capture[open].len = kCapUnfinished;
    }
    return result;
}

// Matches a back reference "%1" to "%9" by comparing the captured text with the subject at s. "%0"
// gives index -1 and raises an error, as does a capture not yet closed.
const char* MatchCapture(MatchState& ms, const char* s, int digit) {
    const int index = digit - '1';
    if (index < 0 || index >= ms.level || ms.capture[index].len == kCapUnfinished) {
        Raise(ms.state, "invalid capture index");
    }
    const std::ptrdiff_t len = ms.capture[index].len;
    // A position capture never matches text.
    if (len < 0 || ms.srcEnd - s < len) {
        return nullptr;
    }
    // Paid before the comparison by the length of the text, since one memcmp may cover a long
    // capture.
    Charge(ms, 1 + static_cast<std::uint64_t>(len) / kBytesPerInstruction);
    return std::memcmp(ms.capture[index].init, s, static_cast<std::size_t>(len)) == 0 ? s + len : nullptr;
}

// The end of the match of pattern `p` at `s`, or null. Patterns end at their
// first zero byte, as in Lua 5.1.
const char* Match(MatchState& ms, const char* s, const char* p) {
    // Counts active calls of Match, not pattern items, and so bounds the C stack used by the
    // recursion. Each normal return takes one off; an error abandons the whole MatchState.
    if (++ms.depth > kMaxDepth) {
        Raise(ms.state, "pattern too complex");
    }
    const char* result = nullptr;
    for (;;) {  // tail calls as a loop
        Charge(ms, 1);
        bool item = false;
        switch (*p) {
            case '(':
                result = *(p + 1) == ')' ? StartCapture(ms, s, p + 2, kCapPosition)
                                         : StartCapture(ms, s, p + 1, kCapUnfinished);
                break;
            case ')':
                result = EndCapture(ms, s, p + 1);
                break;
            case '\0':
                // The pattern is used up, so the match ends here; calls further up pass this
                // position back unchanged.
                result = s;
                break;
            case '$':
                // An anchor only as the last character of the pattern; elsewhere '$' is an
                // ordinary character.
                if (*(p + 1) == '\0') {
                    result = s == ms.srcEnd ? s : nullptr;
                } else {
                    item = true;
                }
                break;
            case kEsc:
                if (*(p + 1) == 'b') {
                    s = MatchBalance(ms, s, p + 2);
                    if (s != nullptr) {
                        // Skips the four characters of "%bxy" and goes on after the balanced text
                        // without a deeper call.
                        p += 4;
                        continue;
                    }
                    result = nullptr;
                } else if (*(p + 1) == 'f') {
                    p += 2;
                    if (*p != '[') {
                        Raise(ms.state, "missing '[' after '%f' in pattern");
                    }
                    const char* ep = ClassEnd(ms, p);
                    // A frontier takes no character: it holds where the previous one is outside
                    // the set and the current one inside. Both ends of the subject count as a zero
                    // byte. The test uses the whole subject's start, so a search that begins
                    // further in still sees the real preceding character.
                    const unsigned previous = s == ms.srcInit ? 0u : static_cast<unsigned char>(*(s - 1));
                    const unsigned current = s < ms.srcEnd ? static_cast<unsigned char>(*s) : 0u;
                    if (!MatchBracketClass(previous, p, ep - 1) && MatchBracketClass(current, p, ep - 1)) {
                        p = ep;
                        continue;
                    }
                    result = nullptr;
                } else if (IsDigit(static_cast<unsigned char>(*(p + 1)))) {
                    s = MatchCapture(ms, s, static_cast<unsigned char>(*(p + 1)));
                    if (s != nullptr) {
                        p += 2;
                        continue;
                    }
                    result = nullptr;
                } else {
                    item = true;
                }
                break;
            default:
                item = true;
                break;
        }
        if (!item) {
            break;
        }
        // One single-character item, maybe with a repetition suffix.
        const char* ep = ClassEnd(ms, p);
        const bool matched = s < ms.srcEnd && SingleMatch(static_cast<unsigned char>(*s), p, ep);
        // Tries the item as present first, which needs a nested call because it may have to be
        // undone. If that fails, the loop goes on with the item left out and s unmoved.
        if (*ep == '?') {
            if (matched) {
                if (const char* rest = Match(ms, s + 1, ep + 1)) {
                    result = rest;
                    break;
                }
            }
            p = ep + 1;
            continue;
        }
        if (*ep == '*') {
            result = MaxExpand(ms, s, p, ep);
        } else if (*ep == '+') {
            // One occurrence is required and already matched, so the greedy loop starts after it
            // and may accept zero more.
            result = matched ? MaxExpand(ms, s + 1, p, ep) : nullptr;
        } else if (*ep == '-') {
            result = MinExpand(ms, s, p, ep);
        } else if (matched) {
            // A plain item moves both pointers on within the loop, so a long literal pattern uses
            // a single level of depth.
            ++s;
            p = ep;
            continue;
        } else {
            result = nullptr;
        }
        break;
    }
    --ms.depth;
    return result;
}

// Pushes capture i, or raises an error. When the pattern has no captures, index 0 stands for the
// whole match from s to e, which is why "%1" in a gsub replacement works without parentheses.
void PushOneCapture(MatchState& ms, int i, const char* s, const char* e) {
    if (i >= ms.level) {
        if (i != 0) {
            Raise(ms.state, "invalid capture index");
        }
        lua_pushlstring(ms.state, s, static_cast<std::size_t>(e - s));  // the whole match
        return;
    }
    const Capture& capture = ms.capture[i];
    if (capture.len == kCapUnfinished) {
        Raise(ms.state, "unfinished capture");
    }
    if (capture.len == kCapPosition) {
        // A position capture becomes a 1-based index into the whole subject: "()" at its very
        // start gives 1.
        lua_pushinteger(ms.state, capture.init - ms.srcInit + 1);
    } else {
        lua_pushlstring(ms.state, capture.init, static_cast<std::size_t>(capture.len));
    }
}

// The captures, or the whole match when the pattern has none and `s` is set.
int PushCaptures(MatchState& ms, const char* s, const char* e) {
    const int count = (ms.level == 0 && s != nullptr) ? 1 : ms.level;
    luaL_checkstack(ms.state, count, "too many captures");
    for (int i = 0; i < count; ++i) {
        PushOneCapture(ms, i, s, e);
    }
    return count;
}

// A script's position as a 0-based start in a string of `length` bytes:
// negative positions count from the end; numbers past the int range
// saturate.
std::size_t StartIndex(lua_Number position, std::size_t length) {
    const double truncated = std::isnan(position) ? 0.0 : std::trunc(position);
    // Clamped while still a double, because converting an out-of-range double to an integer is
    // undefined in C++.
    const double clamped = truncated < -2147483648.0 ? -2147483648.0 : truncated > 2147483647.0 ? 2147483647.0
                                                                                                 : truncated;
    auto start = static_cast<std::int64_t>(clamped);
    // With length 10, position 3 gives 2 and -3 gives 7. Position 0 and negatives beyond the start
    // end up at 0; positions past the end become the length, where an empty match is still
    // possible.
    start = start < 0 ? start + static_cast<std::int64_t>(length) : start - 1;
    if (start < 0) {
        return 0;
    }
    return static_cast<std::size_t>(start) > length ? length : static_cast<std::size_t>(start);
}

// True when the pattern holds a character that makes it more than plain text.
bool HasSpecials(const char* p, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        // Zero bytes are skipped because strchr would find the terminator of its own list and
        // report them as special.
        if (p[i] != '\0' && std::strchr("^$*+?.([%-", p[i]) != nullptr) {
            return true;
        }
    }
    return false;
}

// Plain search with every byte looked at paid for.
const char* FindPlain(MatchState& ms, const char* s, std::size_t ls, const char* p, std::size_t lp) {
    if (lp == 0) {
        return s;
    }
    if (lp > ls) {
        return nullptr;
    }
    const char* last = s + (ls - lp);
    for (const char* at = s; at <= last;) {
        // The number of starts left at which the whole pattern fits; limiting memchr to them keeps
        // the memcmp below inside the subject. With 5 bytes and a pattern of 2 the first round has
        // 4.
        const std::size_t room = static_cast<std::size_t>(last - at) + 1;
        const auto* hit = static_cast<const char*>(std::memchr(at, *p, room));
        Charge(ms, 1 + static_cast<std::size_t>(hit != nullptr ? hit - at : static_cast<std::ptrdiff_t>(room)) /
                           kBytesPerInstruction);
        if (hit == nullptr) {
            return nullptr;
        }
        Charge(ms, 1 + lp / kBytesPerInstruction);
        // The first byte is known to match from memchr, so only the remaining lp - 1 are compared.
        if (std::memcmp(hit + 1, p + 1, lp - 1) == 0) {
            return hit;
        }
        at = hit + 1;
    }
    return nullptr;
}

// Shared body of find and match. On success find returns the start and end positions followed by
// any captures, while match returns the captures or the whole match. Both return nil when nothing
// matches.
int FindOrMatch(lua_State* state, bool find) {
    std::size_t ls = 0;
    std::size_t lp = 0;
    const char* s = luaL_checklstring(state, 1, &ls);
    const char* p = luaL_checklstring(state, 2, &lp);
    const std::size_t init = StartIndex(luaL_optnumber(state, 3, 1), ls);
    MatchState ms;
    ms.srcInit = s;
    ms.srcEnd = s + ls;
    ms.state = state;
    // The plain route compares the pattern by its full length, zero bytes included, unlike Match,
    // which stops at the first one.
    if (find && (lua_toboolean(state, 4) != 0 || !HasSpecials(p, lp))) {
        const char* found = FindPlain(ms, s + init, ls - init, p, lp);
        Settle(ms);
        if (found != nullptr) {
            lua_pushinteger(state, found - s + 1);
            // The inclusive 1-based end equals the exclusive 0-based one. An empty pattern found
            // at the start gives 1 and 0.
            lua_pushinteger(state, static_cast<lua_Integer>(static_cast<std::size_t>(found - s) + lp));
            return 2;
        }
        lua_pushnil(state);
        return 1;
    }
    const bool anchor = *p == '^';
    if (anchor) {
        ++p;
    }
    const char* at = s + init;
    // The end of the subject is tried as a start too, so find("a", "$") fails at offset 0,
    // succeeds at offset 1 and returns 2 and 1. An anchored pattern gets a single attempt.
    do {
        ms.level = 0;
        ms.depth = 0;
        if (const char* e = Match(ms, at, p)) {
            Settle(ms);
            if (find) {
                lua_pushinteger(state, at - s + 1);
                lua_pushinteger(state, e - s);
                // Null pointers keep PushCaptures from adding the whole match when the pattern has
                // no captures.
                return PushCaptures(ms, nullptr, nullptr) + 2;
            }
            return PushCaptures(ms, at, e);
        }
    } while (at++ < ms.srcEnd && !anchor);
    Settle(ms);
    lua_pushnil(state);
    return 1;
}

// The iterator behind gmatch. Its upvalues are the subject, the pattern and the offset at which
// the next search starts. A leading '^' is not stripped here, so Match takes it as an ordinary
// character.
int GmatchStep(lua_State* state) {
    std::size_t ls = 0;
    const char* s = lua_tolstring(state, lua_upvalueindex(1), &ls);
    const char* p = lua_tostring(state, lua_upvalueindex(2));
    MatchState ms;
    ms.srcInit = s;
    ms.srcEnd = s + ls;
    ms.state = state;
    // After an empty match at the very end the stored offset is the length plus one, so the loop
    // body is skipped and the iteration ends by returning nothing.
    for (const char* at = s + lua_tointeger(state, lua_upvalueindex(3)); at <= ms.srcEnd; ++at) {
        ms.level = 0;
        ms.depth = 0;
        if (const char* e = Match(ms, at, p)) {
            // An empty match moves on by one, so the iteration always ends.
            lua_pushinteger(state, (e - s) + (e == at ? 1 : 0));
            lua_replace(state, lua_upvalueindex(3));
            Settle(ms);
            return PushCaptures(ms, at, e);
        }
    }
    Settle(ms);
    return 0;
}

// Appends a string or number replacement, expanding "%0" to the whole match and "%1" to "%9" to
// captures; '%' before another character adds that character. With "%2 %1" and the captures "a"
// and "b" it adds "b a".
void AddReplacementText(MatchState& ms, luaL_Buffer& buffer, const char* s, const char* e) {
    std::size_t length = 0;
    const char* text = lua_tolstring(ms.state, 3, &length);
    // Paid again for each match, since the replacement is walked through each time.
    Charge(ms, 1 + length / kBytesPerInstruction);
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] != kEsc) {
            luaL_addchar(&buffer, text[i]);
            continue;
        }
        ++i;  // the character after '%' (a '%' at the very end adds the string's terminating zero, as in Lua)
        if (!IsDigit(static_cast<unsigned char>(text[i]))) {
            luaL_addchar(&buffer, text[i]);
        } else if (text[i] == '0') {
            luaL_addlstring(&buffer, s, static_cast<std::size_t>(e - s));
        } else {
            PushOneCapture(ms, text[i] - '1', s, e);
            // Takes the pushed capture off the stack, leaving the stack as the buffer needs it for
            // the next addition.
            luaL_addvalue(&buffer);
        }
    }
}

// Appends the replacement for one match. The function and table cases leave one value on top of
// the stack, which is checked below and then taken by the buffer.
void AddReplacement(MatchState& ms, luaL_Buffer& buffer, const char* s, const char* e) {
    lua_State* state = ms.state;
    switch (lua_type(state, 3)) {
        case LUA_TNUMBER:
        case LUA_TSTRING:
            AddReplacementText(ms, buffer, s, e);
            return;
        case LUA_TFUNCTION: {
            // Each level of a gsub called from its own replacement keeps a
            // buffer and a match state on the C stack: the nesting is counted.
            lua_pushvalue(state, 3);
            const int count = PushCaptures(ms, s, e);
            NestedCall(state, count, 1);
            break;
        }
        default: {  // a table, whose __index may be a function calling gsub again
            // The key is the first capture, or the whole match when the pattern has none.
            PushOneCapture(ms, 0, s, e);
            const CNestingLevel level(state);
            lua_gettable(state, 3);
            break;
        }
    }
    // Nil or false from the function or table means no replacement; the match still counts in
    // gsub's second result.
    if (lua_toboolean(state, -1) == 0) {
        lua_pop(state, 1);
        lua_pushlstring(state, s, static_cast<std::size_t>(e - s));  // keep the original text
    } else if (lua_isstring(state, -1) == 0) {
        // Numbers pass this test too, because lua_isstring accepts whatever converts to a string.
        luaL_error(state, "invalid replacement value (a %s)", luaL_typename(state, -1));
    }
    luaL_addvalue(&buffer);
}

}  // namespace

int StringFind(lua_State* state) { return FindOrMatch(state, true); }

int StringMatch(lua_State* state) { return FindOrMatch(state, false); }

int StringGmatch(lua_State* state) {
    // These checks also turn number arguments into strings in place, so the closure holds real
    // strings that GmatchStep can read on each call.
    luaL_checkstring(state, 1);
    luaL_checkstring(state, 2);
    // Drops extra arguments so that the three values captured below are the subject, the pattern
    // and the offset, in that order.
    lua_settop(state, 2);
    lua_pushinteger(state, 0);
    lua_pushcclosure(state, GmatchStep, 3);
    return 1;
}

// Builds the result left to right in a buffer, alternating replacements with unmatched characters,
// and returns it with the number of matches. Here src is both the current position and the start
// of what has not been copied yet.
int StringGsub(lua_State* state) {
    std::size_t length = 0;
    const char* src = luaL_checklstring(state, 1, &length);
    const char* p = luaL_checkstring(state, 2);
    const int replacement = lua_type(state, 3);
    // The default limit never cuts a search short: a subject of n bytes has n + 1 positions, and
    // each round uses up at least one.
    const lua_Number maxArgument = luaL_optnumber(state, 4, static_cast<lua_Number>(length) + 1);
    luaL_argcheck(state,
                  replacement == LUA_TNUMBER || replacement == LUA_TSTRING || replacement == LUA_TFUNCTION ||
                      replacement == LUA_TTABLE,
                  3, "string/function/table expected");
    // A count as Lua's integer arguments read it: truncated toward zero.
    const double maxReplacements = std::isnan(maxArgument) ? 0.0 : std::trunc(maxArgument);
    const bool anchor = *p == '^';
    if (anchor) {
        ++p;
    }
    MatchState ms;
    ms.srcInit = src;
    ms.srcEnd = src + length;
    ms.state = state;
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    lua_Integer count = 0;
    // Compared as doubles, because the limit may be infinite or beyond what lua_Integer holds. A
    // zero or negative limit skips the loop and returns the subject unchanged.
    while (static_cast<double>(count) < maxReplacements) {
        ms.level = 0;
        ms.depth = 0;
        const char* e = Match(ms, src, p);
        if (e != nullptr) {
            ++count;
            AddReplacement(ms, buffer, src, e);
        }
        // A non-empty match is skipped whole. Otherwise one character is copied so the loop moves
        // on, even after an empty match: gsub("ab", "", "-") gives "-a-b-" and 3.
        if (e != nullptr && e > src) {
            src = e;
        } else if (src < ms.srcEnd) {
            luaL_addchar(&buffer, *src++);
        } else {
            break;
        }
        if (anchor) {
            break;
        }
    }
    // Copies the tail left by an anchor or a reached limit; it is empty when the loop ran to the
    // end.
    luaL_addlstring(&buffer, src, static_cast<std::size_t>(ms.srcEnd - src));
    luaL_pushresult(&buffer);
    lua_pushinteger(state, count);
    Settle(ms);
    return 2;
}

}  // namespace kavo::scripting
