#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kavo::test {

/// What a finished child process left behind.
struct ProcessResult {
    int exitCode = -1;                 // -1 when it did not exit normally
    int termSignal = 0;                // the signal that ended it, if any
    std::string out;                   // standard output
    std::string err;                   // standard error
    long maxRssKb = 0;                 // the child's peak resident memory
    double secondsAfterSignal = -1.0;  // from sending `signal` to the exit (-1: not sent)
};

/// Options for one run of a program.
struct ProcessOptions {
    std::filesystem::path workingDir;  // empty: inherit
    int signalAfterMs = -1;            // send `signal` this long after start (-1: never)
    int signal = 15;
    std::filesystem::path signalWhenFile;  // send `signal` once this file holds...
    std::string signalWhenText;            // ...this text (checked every 20 ms)
    bool ignoreSignalInChild = false;      // start the child with `signal` ignored
    // Start the child with `signal` already sent but blocked: it arrives the
    // moment the program unblocks it, a fixed point instead of a race.
    bool signalPendingAtStart = false;
    int timeoutMs = 60000;                 // killed (SIGKILL) after this long
    // A run killed at its time-out first has every thread's stack appended to
    // its standard error (through gdb, when installed), so a hang says where.
    bool stacksOnTimeout = true;
    std::vector<std::string> extraEnv;     // "NAME=value" set in the environment, replacing an inherited value
    int runAsUser = -1;                    // uid and gid to drop to before exec (-1: stay); for root runs
    std::filesystem::path stdinFile;       // the child's standard input (empty: inherit)
};

/// Runs a program with an argument vector (no shell) and collects its output.
ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

/// A private copy of the KavoEngine executable (a hard link when possible) in
/// its own folder, so the run's Saved folder beside it belongs to one test.
class EngineInstall {
public:
    EngineInstall();
    ~EngineInstall();
    EngineInstall(const EngineInstall&) = delete;
    EngineInstall& operator=(const EngineInstall&) = delete;

    [[nodiscard]] const std::filesystem::path& Dir() const { return m_dir; }
    [[nodiscard]] std::filesystem::path Exe() const { return m_dir / "KavoEngine"; }
    /// Runs the engine in the install's folder; XDG_DATA_HOME points into the
    /// install unless the options name it, so nothing lands in the real home.
    [[nodiscard]] ProcessResult Run(const std::vector<std::string>& args, const ProcessOptions& options = {}) const;
    /// The Engine.log of a run of this install (headless: beside the executable).
    [[nodiscard]] std::string ReadLog() const;

private:
    std::filesystem::path m_dir;
};

/// Options that end a run of `install` with SIGTERM once its log holds
/// `text`: for answers that come at a later frame (the online command's).
[[nodiscard]] ProcessOptions UntilLogged(const EngineInstall& install, std::string text, ProcessOptions options = {});

/// Waits until the Engine.log of a run of `install` holds `text` at least
/// `count` times; false after `timeout` or, when `ended` is given, once it is
/// set (the run is over and its log will not grow any more).
[[nodiscard]] bool WaitForLog(const EngineInstall& install, const std::string& text, std::chrono::milliseconds timeout,
                              std::size_t count = 1, const std::atomic<bool>* ended = nullptr);

/// The built KavoEngine executable.
std::filesystem::path EngineExecutable();

/// A UDP port free at the time of the call, for a server run, so that runs in
/// parallel (and other programs) do not contend for the default port.
std::uint16_t FreeUdpPort();
/// A loopback TCP port free at the time of the call.
std::uint16_t FreeTcpPort();

}  // namespace kavo::test
