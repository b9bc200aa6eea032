/*
 * Finds, starts and stops a private Xvfb process and points the environment of the test process at
 * it. Start forks the server and reads its display number from a pipe, and Stop ends and reaps it.
 * A single function-local State decides once whether the current DISPLAY will do or a server is
 * needed, remembers what it changed in the environment, and undoes that when statics are
 * destroyed. The XvfbDisplay functions are thin entries to that state, to the environment and to a
 * trial connection.
 */
#include "tests/common/xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace kavo::test {
namespace {

constexpr int kStartTimeoutMs = 15000;

std::optional<std::string> GetEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

std::string FindExecutable(const std::string& name) {
    const std::string path = GetEnv("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    std::size_t begin = 0;
    // The bound is inclusive so that an empty PATH, or an empty entry after a trailing colon,
    // still gets its turn. With "/a:/b" (5 characters) begin goes 0, 3, 6 and the loop ends.
    while (begin <= path.size()) {
        std::size_t end = path.find(':', begin);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string dir = path.substr(begin, end - begin);
        // An empty PATH entry means the current directory, by POSIX convention.
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        begin = end + 1;
    }
    return {};
}

}  // namespace

XvfbServer::~XvfbServer() { Stop(); }

// Xvfb picks a free display number itself and writes it to the pipe once it
// accepts connections, which settles both the number and the readiness.
std::string XvfbServer::Start(const std::string& screen) {
    Stop();
    const std::string exe = FindExecutable("Xvfb");
    if (exe.empty()) {
        std::fprintf(stderr, "XvfbDisplay: Xvfb not found on PATH\n");
        return {};
    }
    int fds[2];
    // Close-on-exec on both ends keeps them out of any other program this process starts; the
    // child clears the flag on the write end alone.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const std::string fdText = std::to_string(fds[1]);
    std::vector<std::string> args = {exe,    "-displayfd", fdText, "-screen", "0",
                                     screen, "-nolisten",  "tcp",  "-noreset"};
    // argv points into the strings of args, so args must stay unchanged from here on. Both are
    // built before the fork because the child may not allocate.
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // Taken before the fork, so the child has a value to compare its parent with.
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would ever come; a changed
        // parent id reveals that and the child leaves.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        if (devNull >= 0) {
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
        }
        ::fcntl(fds[1], F_SETFD, 0);  // the one descriptor Xvfb inherits
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (devNull >= 0) {
        ::close(devNull);
    }
    if (pid < 0) {
        ::close(fds[0]);
        return {};
    }
    // Set before the wait below, so that Stop can end a server that never reports.
    m_pid = pid;

    std::string number;
    // One deadline covers the whole number: each poll gets only the time left, so interrupted
    // calls or slow single bytes can't stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        char c = 0;
        const ssize_t n = ::read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A newline completes the number. End of file means the child has gone, which shows here
        // only because the parent closed its own copy of the write end.
        if (n <= 0 || c == '\n') {
            break;
        }
        number.push_back(c);
    }
    ::close(fds[0]);
    // Rejects an empty answer as well as anything but digits; "99" becomes ":99".
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        std::fprintf(stderr, "XvfbDisplay: Xvfb did not report a display\n");
        Stop();
        return {};
    }
    return ":" + number;
}

void XvfbServer::Stop() {
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_pid, SIGTERM);
    int status = 0;
    // Give it a moment to leave cleanly (it removes its lock file), then insist.
    for (int i = 0; i < 200; ++i) {
        // WNOHANG returns 0 while the server still runs. 200 rounds of 10 ms give it about 2 s,
        // and a successful call also reaps the process.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        ::usleep(10000);
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &status, 0);
    // Marks that nothing runs, so a second Stop, such as the one from the destructor, can't signal
    // a process id the system has reused.
    m_pid = -1;
}

namespace {

// Everything the fixture changed, undone at process exit.
class State {
public:
    ~State() { Release(); }

    bool Ensure() {
        // Set before the work, so a failure is remembered too and later calls don't start another
        // server.
        if (!m_decided) {
            m_decided = true;
            EnsureRuntimeDir();
            m_usable = EnsureDisplay();
        }
        return m_usable;
    }

private:
    void EnsureRuntimeDir() {
        const std::optional<std::string> current = GetEnv("XDG_RUNTIME_DIR");
        if (current && !current->empty()) {
            return;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "kavo-xdg-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {  // mkdtemp makes it 0700
            return;
        }
        // Stored only after mkdtemp succeeded: a non-empty path tells Release that the folder is
        // ours to remove.
        m_runtimeDir = pattern;
        ::setenv("XDG_RUNTIME_DIR", m_runtimeDir.c_str(), 1);
    }

    bool EnsureDisplay() {
        const std::optional<std::string> current = GetEnv("DISPLAY");
        if (current && !current->empty() && XvfbDisplay::IsUsable(*current)) {
            return true;
        }
        // Keeps "unset" (nullopt) apart from an empty value, because Release restores the two
        // differently.
        m_previousDisplay = current;
        const std::string display = m_server.Start("1280x720x24");
        if (display.empty()) {
            return false;
        }
        ::setenv("DISPLAY", display.c_str(), 1);
        // Recorded before the final check, so DISPLAY is restored even when the new server turns
        // out unusable.
        m_changedDisplay = true;
        return XvfbDisplay::IsUsable(display);
    }

    void Release() {
        // The server goes first, while its environment is still in place. The later destructor of
        // m_server then finds nothing to stop.
        m_server.Stop();
        if (m_changedDisplay) {
            if (m_previousDisplay) {
                ::setenv("DISPLAY", m_previousDisplay->c_str(), 1);
            } else {
                ::unsetenv("DISPLAY");
            }
        }
        if (!m_runtimeDir.empty()) {
            // The error_code overload keeps a failed removal from throwing out of the destructor.
            std::error_code ec;
            std::filesystem::remove_all(m_runtimeDir, ec);
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

    bool m_decided = false;
    bool m_usable = false;
    XvfbServer m_server;
    bool m_changedDisplay = false;
    std::optional<std::string> m_previousDisplay;
    std::string m_runtimeDir;
};

State& GetState() {
    // Built on the first call and destroyed at normal process exit, which is what triggers the
    // clean-up.
    static State state;
    return state;
}

}  // namespace

bool XvfbDisplay::Ensure() {
    return GetState().Ensure();
}

std::string XvfbDisplay::Display() {
    return GetEnv("DISPLAY").value_or("");
}

// Makes a real connection and closes it at once, so a stale DISPLAY value that no server answers
// counts as unusable.
bool XvfbDisplay::IsUsable(const std::string& display) {
    if (display.empty()) {
        return false;
    }
    ::Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) {
        return false;
    }
    XCloseDisplay(connection);
    return true;
}

}  // namespace kavo::test

// System libraries behind windows and Vulkan keep process-lifetime caches that
// LeakSanitizer reports at exit. Only those libraries are excused; leaks in
// our own code still fail the tests that link this fixture.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"
           "leak:libX11.so\n"
           "leak:libxcb.so\n"
           "leak:libSDL2-2.0.so\n"
           "leak:libvulkan.so\n"
           "leak:libvulkan_lvp.so\n"
           "leak:libLLVM\n"
           "leak:libfontconfig.so\n";
}
