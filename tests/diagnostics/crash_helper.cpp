// A small program that installs the crash reporter and then dies in the way
// its second argument names, for the crash tests to inspect what it left.
//   crash_helper <dump directory> <way> [ready file]
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "engine/core/jobs/job_system.h"
#include "engine/diagnostics/crash_reporter.h"
#include "engine/online/private/request_watchdog.h"

namespace {

int* volatile g_nowhere = nullptr;
volatile int g_zero = 0;
volatile int g_seven = 7;
volatile int g_sink = 0;
volatile int g_neverReached = -1;

[[gnu::noinline, gnu::no_sanitize("undefined")]] void WriteThroughNull() {
    g_nowhere[4] = 1;  // address 0x10
}

[[gnu::noinline]] void CallWriteThroughNull() {
    WriteThroughNull();
    g_sink = 1;
}

[[gnu::noinline, gnu::no_sanitize("undefined")]] void DivideByZero() {
    g_sink = g_seven / g_zero;
}

[[gnu::noinline]] void CallDivideByZero() {
    DivideByZero();
    g_sink = 2;
}

// Not a tail call: the frame is needed after the call returns.
[[gnu::noinline]] int RecurseWithoutEnd(int depth) {
    if (depth == g_neverReached) {
        return 0;
    }
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    return RecurseWithoutEnd(depth + 1) + frame[0];
}

[[gnu::noinline]] void ExecuteIllegalInstruction() {
    __builtin_trap();
}

void WaitForever() {
    for (;;) {
        pause();
    }
}

void SayReady(const char* path) {
    std::ofstream(path) << "ready";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: crash_helper <dump directory> <way> [ready file]\n");
        return 2;
    }
    const std::string way = argv[2];
    std::printf("pid %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    kavo::diagnostics::CrashReporter::SetDumpDirectory(argv[1]);
    kavo::diagnostics::CrashReporter::Install();
    if (way == "null-write") {
        CallWriteThroughNull();
    } else if (way == "divide") {
        CallDivideByZero();
    } else if (way == "recurse-main") {
        g_sink = RecurseWithoutEnd(0);
    } else if (way == "recurse-worker") {
        // A job worker of the engine's own job system.
        kavo::core::JobSystem::Get().Start(1);
        (void)kavo::core::JobSystem::Get().Submit([] { g_sink = RecurseWithoutEnd(0); });
        WaitForever();
    } else if (way == "recurse-watchdog") {
        // The online requests' watchdog thread, in an expiry action.
        using kavo::online::RequestWatchdog;
        (void)RequestWatchdog::Get().Watch(RequestWatchdog::Clock::now(), [] { g_sink = RecurseWithoutEnd(0); });
        WaitForever();
    } else if (way == "abort") {
        std::abort();
    } else if (way == "illegal") {
        ExecuteIllegalInstruction();
    } else if (way == "wait") {
        if (argc > 3) {
            SayReady(argv[3]);
        }
        WaitForever();
    } else if (way == "two-threads") {
        // Both fault at nearly the same moment: one report, not two halves.
        std::atomic<int> arrived{0};
        auto crash = [&arrived] {
            ++arrived;
            while (arrived.load() < 2) {
            }
            CallWriteThroughNull();
        };
        std::thread first(crash);
        std::thread second(crash);
        first.join();
        second.join();
    } else if (way == "fault-in-callback") {
        kavo::diagnostics::CrashReporter::SetCrashCallback(
            [](const kavo::diagnostics::CrashInfo&) { WriteThroughNull(); });
        std::abort();
    }
    std::fprintf(stderr, "crash_helper: unknown way or no crash: %s\n", way.c_str());
    return 3;
}
