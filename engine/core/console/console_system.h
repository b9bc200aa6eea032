#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavo::core {

/// The words typed after a command's name, in order.
using ConsoleArgs = std::vector<std::string>;

/// Runs a command with its arguments and returns the reply text.
using ConsoleHandler = std::function<std::string(const ConsoleArgs& args)>;

/// One registered console command.
struct ConsoleCommand {
    std::string name;
    std::string help;  // one line, shown by `help`
    ConsoleHandler handler;
    /// When the command was last registered, as a process-wide running
    /// number: the registry is a hash map, so this is the only record of the
    /// order in which registrars (re)registered their commands.
    std::uint64_t registration = 0;
};

/// Frame allocator usage as `stat.memory` reports it.
struct FrameMemoryUsage {
    std::size_t usedBytes = 0;
    std::size_t capacityBytes = 0;
};

/// Services outside the core that some built-in commands read. An empty
/// function stands for a service that does not exist.
struct ConsoleBuiltinServices {
    /// Current frame allocator usage; nothing (or an empty function) when no
    /// frame allocator is installed.
    std::function<std::optional<FrameMemoryUsage>()> frameMemory;
};

/// The process-wide registry of console commands. Lines are split into words
/// at white space (no quoting); the first word names a command, else a CVar.
/// Main thread only; no lock.
class ConsoleSystem {
public:
    /// Maximum number of lines the history keeps.
    static constexpr std::size_t kMaxHistory = 256;
    /// Bytes of a line the history keeps: a longer line (from a script, a
    /// paste) is kept cut there, never splitting a UTF-8 sequence, so the
    /// history stays small whatever it is fed. The command itself gets the
    /// whole line.
    static constexpr std::size_t kMaxHistoryEntryBytes = 256;

    /// The registry, created on first use and destroyed at process exit.
    static ConsoleSystem& Get();

    /// Adds the command, or replaces help and handler of the one of that name
    /// (the command count then stays the same). Any name is accepted.
    void RegisterCommand(std::string_view name, std::string_view help, ConsoleHandler handler);

    /// Runs one line and returns the reply: the command's reply, else the CVar
    /// read or set through its name, else "Unknown command: <name>". An empty
    /// or blank line replies "" and is not recorded.
    std::string Execute(std::string_view line);

    /// True when a command of exactly that name is registered.
    [[nodiscard]] bool HasCommand(const std::string& name) const;

    /// Number of registered commands.
    [[nodiscard]] std::size_t GetCommandCount() const { return m_commands.size(); }

    /// Every command, in the map's own order (the order `help` lists).
    [[nodiscard]] const std::unordered_map<std::string, ConsoleCommand>& GetCommands() const { return m_commands; }

    /// The lines run so far, oldest first, at most kMaxHistory, each cut to
    /// kMaxHistoryEntryBytes.
    [[nodiscard]] const std::deque<std::string>& GetHistory() const { return m_history; }

    /// Registers the twelve built-in commands (help, quit, set, get,
    /// list_cvars, stat.memory, echo, clear, stat.fps, stat.physics, exec,
    /// spawn) and logs "Built-in console commands registered (<count>)".
    void RegisterBuiltinCommands(ConsoleBuiltinServices services = {});

private:
    std::string ExecuteWords(const std::string& name, const ConsoleArgs& args);

    std::unordered_map<std::string, ConsoleCommand> m_commands;
    std::deque<std::string> m_history;
    std::uint64_t m_registrations = 0;
};

}  // namespace kavo::core
