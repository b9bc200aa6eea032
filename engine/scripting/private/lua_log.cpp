/*
 * Limits how much scripts can write to the engine log. A script line or an error line first rolls
 * the shared one-second window, then is either counted and logged or only added to a drop count.
 * Script lines are limited per call, per script and in total, while errors have a separate total.
 * Drops are summed up in one warning when a later line opens a new window or when the drops are
 * flushed.
 */
#include "engine/scripting/private/lua_log.h"

#include <chrono>
#include <unordered_map>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/scripting/private/lua_budget.h"

namespace kavo::scripting {
namespace {

using Clock = std::chrono::steady_clock;

// Kept per memory owner, which is how one script's lines are told from another's.
struct ScriptLines {
    std::uint64_t call = 0;         // the outermost call its last line came in
    std::uint32_t inCall = 0;       // lines shown in that call
    std::uint32_t inSecond = 0;     // lines shown this second
};

// The allowances of one second, for every script (one thread: the main one).
struct LogWindow {
    Clock::time_point start;
    bool started = false;
    std::uint32_t lines = 0;
    std::uint32_t errors = 0;
    std::uint64_t droppedLines = 0;
    std::uint64_t droppedErrors = 0;
    std::unordered_map<MemoryOwner, ScriptLines> scripts;
};

LogWindow g_window;

// Writes straight to the engine log, so the summaries use up no allowance. Zeroing the counts
// afterwards makes sure each drop is told once.
void TellDrops() {
    if (g_window.droppedLines != 0) {
        core::Log(core::LogLevel::Warning, "Scripting", "[Lua] {} log lines dropped (past {} a call or {} a second per script, or {} a second in all)",
                  g_window.droppedLines, kLogLinesPerCall, kScriptLogLinesPerSecond, kLogLinesPerSecond);
    }
    if (g_window.droppedErrors != 0) {
        core::Log(core::LogLevel::Warning, "Scripting", "{} script error lines dropped (past {} a second)",
                  g_window.droppedErrors, kErrorLinesPerSecond);
    }
    g_window.droppedLines = 0;
    g_window.droppedErrors = 0;
}

// Starts a new second when the last one is over.
void Roll() {
    // There is no timer: a window ends only when a line arrives a second or more after its start,
    // and the new one starts at that moment.
    const Clock::time_point now = Clock::now();
    if (g_window.started && now - g_window.start < std::chrono::seconds(1)) {
        return;
    }
    TellDrops();
    g_window.started = true;
    g_window.start = now;
    g_window.lines = 0;
    g_window.errors = 0;
    // Also forgets owners that have gone, so the map does not grow over a long session.
    g_window.scripts.clear();
}

bool IsContinuation(unsigned char c) { return (c & 0xC0u) == 0x80u; }

}  // namespace

std::string ShownText(std::string_view text, std::size_t maxBytes, std::size_t more) {
    std::size_t shown = text.size();
    if (shown > maxBytes) {
        // text[shown] is the first byte left out. If it continues a character, that character
        // would be split: cutting "abc" plus a two-byte letter at 4 steps back to 3, and the note
        // then says 2 more bytes.
        shown = maxBytes;
        // Back to the start of a character (at most three continuation bytes).
        for (int i = 0; i < 3 && shown > 0 && IsContinuation(static_cast<unsigned char>(text[shown])); ++i) {
            --shown;
        }
    }
    std::string result;
    result.reserve(shown + 16);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Control characters are escaped so a script cannot break a log line in two; tabs and
        // bytes from 0x80 up pass unchanged. An escape takes four characters, so the result can be
        // longer than maxBytes.
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            result += fmt::format("\\x{:02X}", c);
        } else {
            result += static_cast<char>(c);
        }
    }
    if (shown < text.size() || more != 0) {
        // Counts the bytes cut here plus those the caller had already left out.
        result += fmt::format(" [cut: {} more bytes]", text.size() - shown + more);
    }
    return result;
}

void LogScriptLine(lua_State* state, std::string_view text, std::size_t more) {
    // Must come before the map lookup, because a new window clears the map and would leave the
    // reference dangling.
    Roll();
    ScriptLines& mine = g_window.scripts[CurrentMemoryOwner(state)];
    const std::uint64_t call = OutermostCallNumber();
    if (mine.call != call) {
        mine.call = call;
        mine.inCall = 0;
    }
    const bool quiet = mine.inSecond < kQuietScriptLines;
    // Scripts that have logged little this second may use the whole total, while the others stop
    // short of it, so a noisy script cannot take the last lines.
    const std::uint32_t room = quiet ? kLogLinesPerSecond : kLogLinesPerSecond - kLogLinesKeptForQuietScripts;
    if (mine.inCall >= kLogLinesPerCall || mine.inSecond >= kScriptLogLinesPerSecond || g_window.lines >= room) {
        ++g_window.droppedLines;
        return;
    }
    ++mine.inCall;
    ++mine.inSecond;
    ++g_window.lines;
    core::Log(core::LogLevel::Info, "Scripting", "[Lua] {}", ShownText(text, kShownLineBytes, more));
}

void ReportErrorLine(std::string_view line) {
    Roll();
    // Errors are counted for all scripts together, apart from ordinary lines, so a flood of prints
    // cannot push out an error.
    if (g_window.errors >= kErrorLinesPerSecond) {
        ++g_window.droppedErrors;
        return;
    }
    ++g_window.errors;
    core::Log(core::LogLevel::Error, "Scripting", "{}", ShownText(line));
}

void FlushScriptLogDrops() {
    TellDrops();
    // Makes the next line open a fresh window, where Roll resets the line and error counts.
    g_window.started = false;
    g_window.scripts.clear();
}

}  // namespace kavo::scripting
