/*
 * Runs programs as child processes and reports their output, exit state, peak memory and timing.
 * One loop in RunProcess collects both output streams, sends the requested signal and enforces the
 * timeout; it ends when both pipes are closed, and only then is the child reaped. EngineInstall
 * gives the engine a temporary directory of its own and runs it through that function, while the
 * log helpers watch the file the engine writes there.
 */
#include "tests/common/engine_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "tests/common/temp_dir.h"
#include "tests/common/text_order.h"

extern char** environ;

namespace kavo::test {
namespace fs = std::filesystem;

std::filesystem::path EngineExecutable() {
    const char* dir = std::getenv("KAVO_BIN_DIR");
    return fs::path(dir != nullptr ? dir : ".") / "KavoEngine";
}

namespace {

// A port of the given socket type that the system reports free at the time
// of the call.
std::uint16_t FreePort(int type, std::uint32_t address) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(address);
    socklen_t length = sizeof bound;
    std::uint16_t port = 0;
    // The port in the zeroed address is 0, which asks the kernel to pick one; getsockname then
    // reads the choice back. If any step fails, the result stays 0.
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        port = ntohs(bound.sin_port);
    }
    if (fd >= 0) {
        close(fd);
    }
    return port;
}

// Every thread's stack of a running process, from gdb in batch mode; a note
// instead when gdb is missing or cannot attach. Capped: a report is for
// reading, not for filling a log.
std::string ThreadStacks(pid_t pid) {
    const fs::path gdb = "/usr/bin/gdb";
    if (access(gdb.c_str(), X_OK) != 0) {
        return "(no thread stacks: gdb is not installed)\n";
    }
    ProcessOptions options;
    options.timeoutMs = 90000;
    // Without this, a gdb that hangs past its own timeout would have its stacks taken by another
    // gdb, and so on.
    options.stacksOnTimeout = false;
    const ProcessResult r =
        RunProcess(gdb, {"-nx", "-batch", "-p", std::to_string(pid), "-ex", "thread apply all bt"}, options);
    constexpr std::size_t kMaxBytes = 256 * 1024;
    std::string stacks = r.out.size() > kMaxBytes ? r.out.substr(0, kMaxBytes) + "\n(cut)\n" : r.out;
    // gdb heads each stack with "Thread ", so its absence means the attach failed, and gdb's error
    // output is added to explain why.
    if (stacks.find("Thread ") == std::string::npos) {
        stacks += "(gdb could not read the stacks: " + r.err.substr(0, 2000) + ")\n";
    }
    return stacks;
}

}  // namespace

std::uint16_t FreeUdpPort() {
    return FreePort(SOCK_DGRAM, INADDR_ANY);
}

std::uint16_t FreeTcpPort() {
    return FreePort(SOCK_STREAM, INADDR_LOOPBACK);
}

ProcessResult RunProcess(const fs::path& program, const std::vector<std::string>& args, const ProcessOptions& options) {
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the original pipe ends out of the started program. The dup2 copies on
    // descriptors 1 and 2 do not inherit the flag and so survive the exec.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        return {};
    }
    // The caller's variables replace inherited ones of the same name (a
    // program's getenv would otherwise find the inherited one first).
    std::vector<std::string> env;
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const bool overridden = std::any_of(options.extraEnv.begin(), options.extraEnv.end(),
                                            [&](const std::string& extra) { return nameOf(extra) == nameOf(entry); });
        if (!overridden) {
            env.push_back(entry);
        }
    }
    env.insert(env.end(), options.extraEnv.begin(), options.extraEnv.end());

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        if (!options.stdinFile.empty()) {
            const int in = open(options.stdinFile.c_str(), O_RDONLY);
            if (in < 0 || dup2(in, 0) < 0) {
                _exit(127);
            }
        }
        if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0) {
            _exit(127);
        }
        // The order matters: once setuid has given up root, changing the groups is no longer
        // permitted. The same number serves as user and group id.
        if (options.runAsUser >= 0 &&
            (setgroups(0, nullptr) != 0 || setgid(options.runAsUser) != 0 || setuid(options.runAsUser) != 0)) {
            _exit(126);
        }
        // An ignored signal stays ignored across exec, whereas a handler would be reset.
        if (options.ignoreSignalInChild) {
            ::signal(options.signal, SIG_IGN);
        }
        if (options.signalPendingAtStart) {
            // Blocked signals stay blocked and pending across exec.
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, options.signal);
            // Blocking comes first, so that the raised signal stays pending instead of acting on
            // the child before the exec.
            if (sigprocmask(SIG_BLOCK, &one, nullptr) != 0 || raise(options.signal) != 0) {
                _exit(125);
            }
        }
        std::vector<char*> argv;
        std::string prog = program.string();
        argv.push_back(prog.data());
        std::vector<std::string> copy = args;
        for (std::string& a : copy) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        execve(prog.c_str(), argv.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stdio buffers
        // inherited from the test process, which would otherwise run or be flushed twice.
        _exit(127);
    }
    // The parent must drop its write ends, or the reads below would never see end of file and the
    // loop would not finish.
    close(outPipe[1]);
    close(errPipe[1]);

    ProcessResult result;
    const auto start = std::chrono::steady_clock::now();
    bool signalled = options.signalPendingAtStart;  // then timed from the start
    auto signalTime = start;
    bool killed = false;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        const bool textSeen = !options.signalWhenFile.empty() &&
                              ReadTestFile(options.signalWhenFile).find(options.signalWhenText) != std::string::npos;
        // Whichever comes first, the elapsed time or the text in the file, triggers the signal,
        // and it is sent once. A negative signalAfterMs turns the time trigger off.
        if (!signalled && ((options.signalAfterMs >= 0 && elapsed >= options.signalAfterMs) || textSeen)) {
            kill(pid, options.signal);
            signalled = true;
            signalTime = std::chrono::steady_clock::now();
        }
        // The stacks have to be taken before the kill, while there is still a process to attach
        // to. The loop then carries on, so output already in the pipes is still collected.
        if (!killed && elapsed >= options.timeoutMs) {
            if (options.stacksOnTimeout) {
                result.err += "\n--- killed after " + std::to_string(options.timeoutMs) +
                              " ms; its threads at that moment ---\n" + ThreadStacks(pid);
            }
            kill(pid, SIGKILL);
            killed = true;
        }
        // The 20 ms wait bounds how late the signal and timeout checks above can run when the
        // child is silent.
        if (poll(fds, 2, 20) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive without readable data; the read then returns 0 and closes that
            // stream.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the closed stream is left out while the
                // other one is still being read.
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    struct rusage usage {};
    // Unlike waitpid, wait4 also returns this child's own resource usage; Linux gives ru_maxrss in
    // kilobytes.
    wait4(pid, &status, 0, &usage);
    result.maxRssKb = usage.ru_maxrss;
    if (signalled) {
        result.secondsAfterSignal =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - signalTime).count();
    }
    // Only one of exitCode and termSignal is set, and the other keeps its default. A run killed by
    // the timeout ends with termSignal 9.
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.termSignal = WTERMSIG(status);
    }
    return result;
}

EngineInstall::EngineInstall() {
    std::string pattern = (fs::temp_directory_path() / "kavo_engine_XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real directory name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    m_dir = pattern;
    std::error_code ec;
    fs::create_hard_link(EngineExecutable(), Exe(), ec);
    if (ec) {
        fs::copy_file(EngineExecutable(), Exe(), ec);
    }
}

EngineInstall::~EngineInstall() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    fs::remove_all(m_dir, ec);
}

ProcessResult EngineInstall::Run(const std::vector<std::string>& args, const ProcessOptions& options) const {
    ProcessOptions opts = options;
    if (opts.workingDir.empty()) {
        opts.workingDir = m_dir;
    }
    // The user's data folder (recent projects, a windowed engine's Saved
    // folder) lies inside the install unless the caller names another, so a
    // run never writes into the real home folder.
    const bool named = std::any_of(opts.extraEnv.begin(), opts.extraEnv.end(),
                                   [](const std::string& e) { return e.rfind("XDG_DATA_HOME=", 0) == 0; });
    if (!named) {
        opts.extraEnv.push_back("XDG_DATA_HOME=" + (m_dir / "userdata").string());
    }
    return RunProcess(Exe(), args, opts);
}

// Makes a run end with SIGTERM as soon as the text is in the engine log. RunProcess searches the
// whole file, so text already there when the run starts triggers the signal at once.
ProcessOptions UntilLogged(const EngineInstall& install, std::string text, ProcessOptions options) {
    options.signalWhenFile = install.Dir() / "Saved" / "Logs" / "Engine.log";
    options.signalWhenText = std::move(text);
    options.signal = 15;
    return options;
}

bool WaitForLog(const EngineInstall& install, const std::string& text, std::chrono::milliseconds timeout,
                std::size_t count, const std::atomic<bool>* ended) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Read whether the run is over before the log, so a last line it
        // wrote just before ending is still seen.
        const bool over = ended != nullptr && ended->load();
        // Counts occurrences over the whole log, so a count of 2 waits for the second appearance
        // of the text.
        if (CountOf(install.ReadLog(), text) >= count) {
            return true;
        }
        if (over) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::string EngineInstall::ReadLog() const {
    return ReadTestFile(m_dir / "Saved" / "Logs" / "Engine.log");
}

}  // namespace kavo::test
