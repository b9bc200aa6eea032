#include "engine/diagnostics/private/crash_handler.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "engine/core/platform/signal_stack.h"
#include "engine/diagnostics/crash_record.h"
#include "engine/diagnostics/private/fixed_text.h"
#include "engine/diagnostics/private/minidump_writer.h"
#include "engine/diagnostics/private/stack_fingerprint.h"

namespace kavo::diagnostics {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kPathCapacity = 4096;
constexpr std::size_t kTextCapacity = 8192;
constexpr std::size_t kStringCapacity = 64;
constexpr int kMaxStemAttempts = 1000;
// A stack overflow faults just below the lowest usable address of the
// stack; a large frame may skip past a small guard page.
constexpr std::uintptr_t kGuardSlack = 64 * 1024;
constexpr std::uintptr_t kPageBytes = 4096;

// The directory as a fixed text, so the handler reads no std::string that
// the main thread might be replacing.
char g_directory[kPathCapacity] = {};
std::atomic<bool> g_directorySet{false};

CrashInfo g_info;
std::function<void(const CrashInfo&)> g_callback;
long g_utcOffsetSeconds = 0;
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];

// The kernel id of the thread writing a report, 0 when none is.
std::atomic<int> g_reportingThread{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Scratch space for paths and texts: only the reporting thread uses it.
char g_pathBuffer[kPathCapacity];
char g_textBuffer[kTextCapacity];

int CurrentThreadId() {
    return static_cast<int>(::syscall(SYS_gettid));
}

std::size_t SignalIndex(int sig) {
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        if (kSignals[i] == sig) {
            return i;
        }
    }
    return 0;
}

// Hands the signal on to whoever had it before (the default action in an
// ordinary process). A fault the kernel raised happens again when the
// handler returns to the faulting instruction; a sent signal is sent again,
// to this thread, and arrives when the handler returns.
void PassOn(int sig, const siginfo_t* info) {
    (void)sigaction(sig, &g_previous[SignalIndex(sig)], nullptr);
    if (info == nullptr || info->si_code <= 0 || sig == SIGABRT) {
        (void)::syscall(SYS_tgkill, ::getpid(), CurrentThreadId(), sig);
    }
}

void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

bool IsStackOverflow(const siginfo_t* info, const ucontext_t* uc) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const pal::ThreadStackBounds bounds = pal::GetThreadStackBounds();
    if (bounds.high > bounds.low) {
        const std::uintptr_t guard = bounds.guard > kGuardSlack ? bounds.guard : kGuardSlack;
        return address < bounds.low + kPageBytes && address + guard >= bounds.low;
    }
    // A thread whose stack was never recorded: a fault right at the stack
    // pointer is the stack running out.
    const auto sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    return address + kGuardSlack >= sp && address < sp + kPageBytes;
}

void SetText(std::string& target, std::string_view text) {
    // Capacity was reserved at install: assigning within it allocates nothing.
    target.assign(text.data(), text.size() <= target.capacity() ? text.size() : target.capacity());
}

void FillException(int sig, const siginfo_t* info, const ucontext_t* uc) {
    // Only a fault the kernel raised has a meaningful address; a signal sent
    // by a process (kill, raise, abort) has none.
    const bool raisedByKernel = info != nullptr && info->si_code > 0 && sig != SIGABRT;
    if (raisedByKernel) {
        g_info.exceptionAddress = reinterpret_cast<std::uintptr_t>(info->si_addr);
    }
    char buffer[48];
    FixedText type(buffer, sizeof buffer);
    if (sig == SIGSEGV && raisedByKernel && uc != nullptr && IsStackOverflow(info, uc)) {
        type.Append("StackOverflow");
    } else if (sig == SIGSEGV || sig == SIGBUS) {
        type.Append("AccessViolation");
    } else if (sig == SIGFPE && raisedByKernel && info->si_code == FPE_INTDIV) {
        type.Append("DivideByZero");
    } else {
        type.Append("Unknown (0x");
        type.AppendHex(static_cast<std::uint64_t>(sig));
        type.Push(')');
    }
    SetText(g_info.exceptionType, type.View());
    char messageBuffer[64];
    FixedText message(messageBuffer, sizeof messageBuffer);
    message.Append("Unhandled exception: ");
    message.Append(type.View());
    SetText(g_info.message, message.View());
}

std::uint64_t ReadMemAvailable() {
    const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char buffer[4096];
    std::size_t used = 0;
    while (used < sizeof buffer - 1) {
        const ssize_t n = ::read(fd, buffer + used, sizeof buffer - 1 - used);
        if (n > 0) {
            used += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(fd);
    buffer[used] = '\0';
    const char* line = std::strstr(buffer, "MemAvailable:");
    if (line == nullptr) {
        return 0;
    }
    line += std::strlen("MemAvailable:");
    while (*line == ' ') {
        ++line;
    }
    std::uint64_t kib = 0;
    while (*line >= '0' && *line <= '9') {
        kib = kib * 10 + static_cast<std::uint64_t>(*line++ - '0');
    }
    return kib * 1024;
}

void FillMemory() {
    struct sysinfo system {};
    if (::sysinfo(&system) == 0) {
        g_info.totalRAM = static_cast<std::uint64_t>(system.totalram) * system.mem_unit;
        g_info.availableRAM = ReadMemAvailable();
    }
}

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(long long days, int& year, unsigned& month, unsigned& day) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

// "crash_%Y%m%d_%H%M%S" in local time, from the offset taken at install
// (the time-zone code of the C library takes a lock a crashed thread may
// hold).
void AppendStem(FixedText& text) {
    const long long local = static_cast<long long>(std::time(nullptr)) + g_utcOffsetSeconds;
    long long days = local / 86400;
    long long seconds = local % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days, year, month, day);
    text.Append("crash_");
    text.AppendDecimal(static_cast<std::uint64_t>(year < 0 ? 0 : year));
    text.AppendTwoDigits(month);
    text.AppendTwoDigits(day);
    text.Push('_');
    text.AppendTwoDigits(static_cast<unsigned>(seconds / 3600));
    text.AppendTwoDigits(static_cast<unsigned>(seconds / 60 % 60));
    text.AppendTwoDigits(static_cast<unsigned>(seconds % 60));
}

const char* ReportPath(const char* stem, std::size_t stemLength, const char* extension) {
    FixedText path(g_pathBuffer, sizeof g_pathBuffer);
    path.Append(g_directory);
    path.Push('/');
    path.Append({stem, stemLength});
    path.Append(extension);
    const char* text = path.CString();
    return path.Overflowed() ? nullptr : text;
}

struct ReportFiles {
    int log = -1;
    int dump = -1;
    int json = -1;
    char stem[64] = {};
    std::size_t stemLength = 0;
};

int CreateExclusive(const char* path) {
    if (path == nullptr) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = -1;
    do {
        // The user's memory and machine: readable by the user only.
        fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        // Held until the file is closed, so a start-up tidying the folder
        // leaves a report that is still being written alone.
        (void)::flock(fd, LOCK_EX | LOCK_NB);
    }
    return fd;
}

// Takes the first free stem of "crash_<time>", "crash_<time>_2", ...: all
// three files are created exclusively, so a report of another process in
// the same second is never overwritten. A file that cannot be created for
// another reason is skipped, as the others are still worth writing.
void OpenReportFiles(ReportFiles& files) {
    char base[48];
    FixedText baseText(base, sizeof base);
    AppendStem(baseText);
    for (int attempt = 1; attempt <= kMaxStemAttempts; ++attempt) {
        FixedText stem(files.stem, sizeof files.stem);
        stem.Append(baseText.View());
        if (attempt > 1) {
            stem.Push('_');
            stem.AppendDecimal(static_cast<std::uint64_t>(attempt));
        }
        files.stemLength = stem.Length();
        int* targets[] = {&files.log, &files.dump, &files.json};
        const char* extensions[] = {".log", ".dmp", ".json"};
        bool taken = false;
        for (int i = 0; i < 3 && !taken; ++i) {
            *targets[i] = CreateExclusive(ReportPath(files.stem, files.stemLength, extensions[i]));
            taken = *targets[i] < 0 && errno == EEXIST;
        }
        if (!taken) {
            return;
        }
        // Undo this attempt's files and try the next stem.
        for (int i = 0; i < 3; ++i) {
            if (*targets[i] >= 0) {
                ::close(*targets[i]);
                *targets[i] = -1;
                if (const char* path = ReportPath(files.stem, files.stemLength, extensions[i])) {
                    ::unlink(path);
                }
            }
        }
    }
}

void WriteReport(int sig, const siginfo_t* info, const ucontext_t* uc, int threadId) {
    // Reset, keeping the room reserved at install.
    for (std::string* text : {&g_info.exceptionType, &g_info.message, &g_info.callstack, &g_info.logTail,
                              &g_info.osVersion, &g_info.gpuName, &g_info.engineVersion}) {
        text->clear();
    }
    g_info.exceptionAddress = 0;
    g_info.totalRAM = 0;
    g_info.availableRAM = 0;
    g_info.stackFingerprint = 0;
    g_info.threadID = static_cast<std::uint32_t>(threadId);
    FillException(sig, info, uc);
    FillMemory();

    ReportFiles files;
    if (g_directorySet.load()) {
        (void)::mkdir(g_directory, 0700);  // one level; an existing one is fine
        OpenReportFiles(files);
    }
    if (files.log >= 0) {
        const std::size_t length = FormatCrashLog(g_info, g_textBuffer, sizeof g_textBuffer);
        WriteAll(files.log, g_textBuffer, length);
        ::close(files.log);
    }
    if (files.dump >= 0) {
        MinidumpCrash crash;
        crash.threadId = g_info.threadID;
        crash.signal = static_cast<std::uint32_t>(sig);
        crash.signalCode = info != nullptr ? info->si_code : 0;
        crash.faultAddress = g_info.exceptionAddress;
        crash.signalContext = uc;
        const bool written = WriteMinidump(files.dump, crash);
        ::close(files.dump);
        if (!written) {
            if (const char* path = ReportPath(files.stem, files.stemLength, ".dmp")) {
                ::unlink(path);  // a broken dump is worse than none
            }
        }
    }
    g_info.stackFingerprint = ComputeStackFingerprint(uc);
    if (files.json >= 0) {
        const std::size_t length = FormatCrashJson(g_info, g_textBuffer, sizeof g_textBuffer);
        WriteAll(files.json, g_textBuffer, length);
        ::close(files.json);
    }
    if (g_callback) {
        g_callback(g_info);
    }
}

extern "C" void OnCrashSignal(int sig, siginfo_t* info, void* context) {
    const int saved = errno;
    const int self = CurrentThreadId();
    int expected = 0;
    if (!g_reportingThread.compare_exchange_strong(expected, self)) {
        if (expected == self) {
            // A fault inside the handler: no second report, straight on.
            PassOn(sig, info);
            errno = saved;
            return;
        }
        // Another thread is writing the report; the process ends when it
        // hands its signal on. Wait here without touching anything.
        for (;;) {
            timespec pause{0, 10 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
    }
    WriteReport(sig, info, static_cast<const ucontext_t*>(context), self);
    PassOn(sig, info);
    errno = saved;
}

}  // namespace

void PrepareCrashHandler() {
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr) {
        g_utcOffsetSeconds = local.tm_gmtoff;
    }
    for (std::string* text : {&g_info.exceptionType, &g_info.message, &g_info.callstack, &g_info.logTail,
                              &g_info.osVersion, &g_info.gpuName, &g_info.engineVersion}) {
        text->reserve(kStringCapacity);
    }
    PrepareStackFingerprint();
    PrepareMinidump();
}

void InstallCrashSignalHandlers() {
    pal::EnsureSignalStack();
    struct sigaction action {};
    action.sa_sigaction = &OnCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // While one report is written, the other crash signals wait on this
    // thread: a second fault of the handler itself then ends the process
    // with the default action (the kernel forces a blocked fault through).
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals) {
        sigaddset(&action.sa_mask, sig);
    }
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        (void)sigaction(kSignals[i], &action, &g_previous[i]);
    }
}

void SetCrashHandlerDirectory(std::string_view directory) {
    g_directorySet.store(false);
    if (directory.size() >= sizeof g_directory) {
        g_directory[0] = '\0';
        return;
    }
    std::memcpy(g_directory, directory.data(), directory.size());
    g_directory[directory.size()] = '\0';
    g_directorySet.store(true);
}

bool CrashHandlerDirectoryFits(std::string_view directory) {
    // "/" + the longest stem ("crash_" + 15 characters of time + "_1000") +
    // ".json" + the terminating NUL.
    constexpr std::size_t kLongestName = 1 + 26 + 5 + 1;
    return directory.size() + kLongestName <= kPathCapacity;
}

void SetCrashHandlerCallback(std::function<void(const CrashInfo&)> callback) {
    g_callback = std::move(callback);
}

}  // namespace kavo::diagnostics
