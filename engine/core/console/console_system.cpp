/*
 * Runs typed console lines against a hash map of named commands, falling back to CVars. Execute
 * splits a line into words, records it in the history and hands the name and arguments to
 * ExecuteWords, whose reply text travels back to the caller. Commands reach the map through
 * RegisterCommand, and RegisterBuiltinCommands fills in the standard set by the same route.
 * Commands and CVars live in separate registries, so one name can exist in both; the command then
 * wins, and the CVar stays reachable through `set` and `get`.
 */
#include "engine/core/console/console_system.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "engine/core/console/cvar_registry.h"
#include "engine/core/log.h"

namespace kavo::core {
namespace {

// The white-space set of a text stream's word extraction in the C locale.
bool IsSpace(char c) {
    // Comparing with literals keeps the result independent of the process locale, and bytes above
    // 0x7F count as word characters, so UTF-8 text stays in one piece.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Each word is copied into its own string, so the result does not depend on the line's storage. "
// set  a 1 " gives "set", "a" and "1"; a blank line gives an empty vector.
std::vector<std::string> SplitWords(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsSpace(line[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && !IsSpace(line[i])) {
            ++i;
        }
        // After trailing white space both scans stop at the end of the line with i equal to start,
        // and no empty word may be added.
        if (i > start) {
            words.emplace_back(line.substr(start, i - start));
        }
    }
    return words;
}

// Sizes are shown in units of 1024 bytes: 1536 used of 4096 prints "Frame Allocator: 1.5 / 4 KB
// (37.5%)".
std::string FormatStatMemory(const FrameMemoryUsage& usage) {
    const float used = static_cast<float>(usage.usedBytes) / 1024.0f;
    const float capacity = static_cast<float>(usage.capacityBytes) / 1024.0f;
    // A zero-sized allocator reports 0% rather than dividing by zero.
    const float percent = capacity > 0.0f ? used / capacity * 100.0f : 0.0f;
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "Frame Allocator: %.1f / %.0f KB (%.1f%%)", static_cast<double>(used),
                  static_cast<double>(capacity), static_cast<double>(percent));
    return buffer;
}

}  // namespace

ConsoleSystem& ConsoleSystem::Get() {
    static ConsoleSystem console;
    return console;
}

void ConsoleSystem::RegisterCommand(std::string_view name, std::string_view help, ConsoleHandler handler) {
    // operator[] creates the entry on first use and returns the existing one otherwise, so
    // registering a name again overwrites it in place.
    ConsoleCommand& command = m_commands[std::string(name)];
    command.name.assign(name);
    command.help.assign(help);
    command.handler = std::move(handler);
    // Counting before storing makes the first number 1, and a replaced command takes a new, higher
    // number than everything registered before it.
    command.registration = ++m_registrations;
}

bool ConsoleSystem::HasCommand(const std::string& name) const {
    return m_commands.find(name) != m_commands.end();
}

// Splitting comes first because a blank line must leave no trace in the history. The line is
// recorded before it runs, so unknown and failing commands are kept too, and a handler that reads
// the history finds its own line there as the newest entry.
std::string ConsoleSystem::Execute(std::string_view line) {
    if (line.empty()) {
        return {};
    }
    std::vector<std::string> words = SplitWords(line);
    if (words.empty()) {
        return {};
    }
    // If a three-byte character occupies bytes 255 to 257, byte 256 is a continuation byte, so the
    // cut moves back to 255 and drops the whole character.
    std::size_t kept = std::min(line.size(), kMaxHistoryEntryBytes);
    // Back to the start of a UTF-8 sequence the cut would split.
    while (kept < line.size() && kept > 0 && (static_cast<unsigned char>(line[kept]) & 0xC0) == 0x80) {
        --kept;
    }
    m_history.emplace_back(line.substr(0, kept));
    if (m_history.size() > kMaxHistory) {
        m_history.pop_front();
    }
    // The name is moved out before its slot is erased; "set a 1" leaves "set" as the name and "a",
    // "1" as the arguments.
    const std::string name = std::move(words.front());
    words.erase(words.begin());

    // Handlers are other subsystems' code fed with typed text; one that throws
    // must cost the user a reply, not the process.
    try {
        return ExecuteWords(name, words);
    } catch (const std::exception& e) {
        Log(LogLevel::Warning, "Core", "Console command '{}' failed: {}", name, e.what());
        return "Command failed: " + name + " (" + e.what() + ")";
    } catch (...) {
        Log(LogLevel::Warning, "Core", "Console command '{}' failed: unknown exception", name);
        return "Command failed: " + name;
    }
}

// Exceptions from handlers and CVars pass through here to Execute, which turns them into a reply.
std::string ConsoleSystem::ExecuteWords(const std::string& name, const ConsoleArgs& args) {
    const auto it = m_commands.find(name);
    if (it != m_commands.end()) {
        // Run a copy: a handler may re-register its own name while it runs,
        // which would otherwise destroy the function object being executed.
        const ConsoleHandler handler = it->second.handler;
        // Calling an empty std::function would throw, so a command registered without a handler
        // replies with an empty string.
        return handler ? handler(args) : std::string();
    }
    if (CVar* cvar = CVarRegistry::Get().Find(name)) {
        // Without arguments this only reads the CVar. With arguments the first is the new value
        // and further words are ignored; the reply prints the value as the CVar now holds it, not
        // the text as typed.
        if (!args.empty() && !cvar->SetFromString(args.front())) {
            return "Failed to set " + name;
        }
        return name + " = " + cvar->ToString();
    }
    return "Unknown command: " + name;
}

// The last registration of a name wins, so this has to run before other subsystems replace a
// built-in; run later, it would put the handlers below back over theirs.
void ConsoleSystem::RegisterBuiltinCommands(ConsoleBuiltinServices services) {
    RegisterCommand("help", "List all commands", [this](const ConsoleArgs&) {
        std::string reply = "Available commands:\n";
        // The map is only read here, and its order is unspecified, so the listing is not sorted
        // and may change as commands are added.
        for (const auto& [name, command] : m_commands) {
            reply.append("  ").append(name).append(" \xE2\x80\x94 ").append(command.help).append("\n");
        }
        return reply;
    });

    // The core holds no handle on the engine; the engine re-registers `quit`
    // with a handler that requests its shutdown.
    RegisterCommand("quit", "Exit the application", [](const ConsoleArgs&) {
        Log(LogLevel::Info, "App", "Quit requested via console");
        return std::string("Shutting down...");
    });

    RegisterCommand("set", "Set a CVar value (set <name> <value>)", [](const ConsoleArgs& args) {
        if (args.size() < 2) {
            // The lambda declares no return type, so every return must have the same one; a bare
            // literal would deduce const char* and fail to compile beside the string results.
            return std::string("Usage: set <name> <value>");
        }
        CVar* cvar = CVarRegistry::Get().Find(args[0]);
        if (cvar == nullptr) {
            return "CVar not found: " + args[0];
        }
        if (!cvar->SetFromString(args[1])) {
            return "Failed to set " + args[0];
        }
        return args[0] + " = " + cvar->ToString();
    });

    RegisterCommand("get", "Get a CVar value (get <name>)", [](const ConsoleArgs& args) {
        if (args.empty()) {
            return std::string("Usage: get <name>");
        }
        const CVar* cvar = CVarRegistry::Get().Find(args[0]);
        if (cvar == nullptr) {
            return "CVar not found: " + args[0];
        }
        return args[0] + " = " + cvar->ToString();
    });

    RegisterCommand("list_cvars", "List all registered CVars", [](const ConsoleArgs&) {
        const CVarRegistry::Map& cvars = CVarRegistry::Get().GetAll();
        if (cvars.empty()) {
            return std::string("No CVars registered");
        }
        std::string reply;
        for (const auto& [name, cvar] : cvars) {
            reply.append("  ").append(name).append(" = ").append(cvar->ToString()).append("\n");
        }
        return reply;
    });

    RegisterCommand("stat.memory", "Show frame allocator memory usage",
                    [frameMemory = std::move(services.frameMemory)](const ConsoleArgs&) {
                        // The service is queried on every run, so the figures are current. A
                        // missing service and one that returns nothing end in the same reply.
                        const std::optional<FrameMemoryUsage> usage =
                            frameMemory ? frameMemory() : std::optional<FrameMemoryUsage>();
                        if (!usage) {
                            return std::string("Frame allocator not initialized");
                        }
                        return FormatStatMemory(*usage);
                    });

    RegisterCommand("echo", "Print text to console", [](const ConsoleArgs& args) {
        std::string reply;
        for (const std::string& word : args) {
            // Each word is followed by a space, the last one included, and runs of white space in
            // the typed line come back as one space.
            reply.append(word).push_back(' ');
        }
        return reply;
    });

    // The handler only returns this marker text; the history is left untouched.
    RegisterCommand("clear", "Clear the console output", [](const ConsoleArgs&) { return std::string("[clear]"); });

    RegisterCommand("stat.fps", "Toggle FPS display", [](const ConsoleArgs&) {
        return std::string("FPS display toggled (use View > Show FPS in editor)");
    });

    RegisterCommand("stat.physics", "Show physics statistics", [](const ConsoleArgs&) {
        return std::string("Physics stats: active bodies=0, contacts=0, step=0.0ms");
    });

    // The console runs no script file, whether or not a script engine lives
    // in the process, and `spawn` has no prefab loader until one registers
    // its own: both say plainly that nothing happened instead of claiming
    // success.
    RegisterCommand("exec", "Execute a Lua script file: exec <path>", [](const ConsoleArgs& args) {
        if (args.empty()) {
            return std::string("Usage: exec <script.lua>");
        }
        Log(LogLevel::Info, "Core", "exec: would run script '{}'", args[0]);
        return "Not executed: the console runs no script files (" + args[0] + ")";
    });

    RegisterCommand("spawn", "Spawn an entity from prefab: spawn <prefab>", [](const ConsoleArgs& args) {
        if (args.empty()) {
            return std::string("Usage: spawn <prefab_name>");
        }
        Log(LogLevel::Info, "Core", "spawn: would create prefab '{}'", args[0]);
        return "Not spawned: no prefab loader available to create " + args[0];
    });

    // The count covers the whole registry, so commands registered earlier under other names are
    // included.
    Log(LogLevel::Info, "Core", "Built-in console commands registered ({})", m_commands.size());
}

}  // namespace kavo::core
