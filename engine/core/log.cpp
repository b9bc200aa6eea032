#include "engine/core/log.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <system_error>

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace kavo::core {
namespace {

constexpr std::size_t kMaxLogFileBytes = 5u * 1024u * 1024u;
constexpr std::size_t kMaxRotatedFiles = 3;

// Set on the main thread at start-up and cleared at the very end of shutdown;
// log calls from other threads only read it.
std::shared_ptr<spdlog::logger>& LoggerHandle() {
    static std::shared_ptr<spdlog::logger> logger;
    return logger;
}

// The longest line the sinks write: below the rotation size, so one message
// can never push the older logs out, with room for the pattern's prefix.
constexpr std::size_t kMaxSinkLineBytes = kMaxLogFileBytes - 4096;

std::atomic<bool> g_active{false};
std::atomic<LogHook> g_hook{nullptr};

}  // namespace

bool InitLogging(std::string_view directory, std::string* failure) {
    const auto fail = [&](std::string reason) {
        if (failure != nullptr) {
            *failure = std::move(reason);
        }
        return false;
    };
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(std::string(directory)), ec);

    // The directory text is used as given, so "Logs/" yields "Logs//Engine.log".
    const std::string fileName = std::string(directory) + "/Engine.log";
    // The log is the engine's own file: a link in its place would make the
    // engine append to whatever it points at.
    if (std::filesystem::is_symlink(std::filesystem::path(fileName), ec)) {
        return fail(fileName + " is a symbolic link");
    }
    try {
        auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
        console->set_pattern("[%H:%M:%S.%e] [%^%l%$] %v");
        auto file =
            std::make_shared<spdlog::sinks::rotating_file_sink_mt>(fileName, kMaxLogFileBytes, kMaxRotatedFiles, false);
        file->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] %v");

        auto logger = std::make_shared<spdlog::logger>("KavoEngine", spdlog::sinks_init_list{console, file});
        logger->set_level(spdlog::level::info);
        logger->flush_on(spdlog::level::trace);
        LoggerHandle() = logger;
        g_active.store(true, std::memory_order_release);
        spdlog::set_default_logger(logger);
    } catch (const spdlog::spdlog_ex& e) {
        return fail(e.what());
    }
    return true;
}

void FlushLog() {
    std::shared_ptr<spdlog::logger> logger = LoggerHandle();
    if (logger) {
        logger->flush();
    }
}

void ShutdownLogging() {
    if (LoggerHandle()) {
        LoggerHandle()->flush();
        g_active.store(false, std::memory_order_release);
        LoggerHandle().reset();
    }
    spdlog::shutdown();
}

std::vector<LogListener>& GetLogListeners() {
    static std::vector<LogListener> listeners;
    return listeners;
}

void SetLogHook(LogHook hook) {
    g_hook.store(hook, std::memory_order_release);
}

bool IsLoggingActive() {
    return g_active.load(std::memory_order_acquire);
}

namespace detail {

std::string SanitizeForSinks(std::string_view line) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(std::min(line.size(), kMaxSinkLineBytes) + 16);
    std::size_t i = 0;
    for (; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        const bool control = (c < 0x20 && c != '\t') || c == 0x7F;
        if (out.size() + (control ? 4 : 1) > kMaxSinkLineBytes) {
            break;
        }
        if (control) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (i < line.size()) {
        // Cut on a character boundary, then say how much was left out.
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) {
            out.pop_back();
            --i;
        }
        if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) {
            out.pop_back();
            --i;
        }
        out += fmt::format(" [line cut: {} more bytes]", line.size() - i);
    }
    return out;
}

void LogLine(LogLevel level, const char* category, std::string message) {
    std::shared_ptr<spdlog::logger> logger = LoggerHandle();
    if (!logger) {
        return;
    }
    // The message goes in as an argument, so braces inside it stay verbatim.
    const std::string line = fmt::format("[{}] {}", category, message);
    if (LogHook hook = g_hook.load(std::memory_order_acquire)) {
        hook(level, line);
    }
    for (const LogListener& listener : GetLogListeners()) {
        if (listener.callback != nullptr) {
            listener.callback(level, category, message, listener.userData);
        }
    }
    // Text from outside (a console line, a file name) must not forge lines or
    // drive the terminal: the sinks get control characters escaped.
    const auto raw = static_cast<std::uint8_t>(level);
    if (raw <= static_cast<std::uint8_t>(LogLevel::Error)) {
        logger->log(static_cast<spdlog::level::level_enum>(raw), SanitizeForSinks(line));
    } else if (raw == static_cast<std::uint8_t>(LogLevel::Critical)) {
        logger->log(spdlog::level::critical, SanitizeForSinks(line));
        logger->flush();
    }
}

}  // namespace detail
}  // namespace kavo::core
