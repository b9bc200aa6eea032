#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace kavo::core {

/// Log level with spdlog's numbering. The engine itself logs Info, Warning and
/// Error; Critical also flushes. Values above Critical reach only the hook and
/// the listeners.
enum class LogLevel : std::uint8_t {
    Trace = 0,
    Debug = 1,
    Info = 2,
    Warning = 3,
    Error = 4,
    Critical = 5,
};

/// Global hook called with every formatted line ("[Category] message") while a
/// logger exists. Empty unless a tool installs one.
using LogHook = void (*)(LogLevel level, const std::string& line);

/// One listener: called with the message without its category prefix.
struct LogListener {
    std::uint64_t id = 0;  // free for the owner; the log call does not read it
    void (*callback)(LogLevel level, const char* category, const std::string& message, void* userData) = nullptr;
    void* userData = nullptr;
};

/// Creates the process-wide logger "KavoEngine" writing to the console and to
/// `<directory>/Engine.log` (rotating at 5 MiB, three older files). Replaces a
/// logger that already exists. False when the directory or file cannot be
/// made, or when Engine.log is a symbolic link (the engine's own file is never
/// written through a link); `failure`, when given, then receives the reason.
[[nodiscard]] bool InitLogging(std::string_view directory, std::string* failure = nullptr);

/// Flushes both sinks when a logger exists.
void FlushLog();

/// Flushes and drops the logger; later log calls are dropped.
void ShutdownLogging();

/// The process-wide listener list, created empty on first use.
std::vector<LogListener>& GetLogListeners();

/// Sets (or clears, with nullptr) the global hook.
void SetLogHook(LogHook hook);

/// True between InitLogging and ShutdownLogging.
bool IsLoggingActive();

namespace detail {
void LogLine(LogLevel level, const char* category, std::string message);

/// The text the sinks write for a line: control characters (below 0x20 but
/// tab, and 0x7F) as "\xNN", and a line longer than the sinks allow (just
/// under the 5 MiB rotation size) cut on a character boundary with
/// " [line cut: N more bytes]".
[[nodiscard]] std::string SanitizeForSinks(std::string_view line);
}  // namespace detail

/// One log call: dropped at once when no logger exists; otherwise the message
/// is formatted and "[category] message" goes to the hook, the listeners and
/// the logger.
template <typename... Args>
void Log(LogLevel level, const char* category, fmt::format_string<Args...> format, Args&&... args) {
    if (!IsLoggingActive()) {
        return;
    }
    detail::LogLine(level, category, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace kavo::core
