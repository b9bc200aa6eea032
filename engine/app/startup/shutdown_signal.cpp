#include "engine/app/startup/shutdown_signal.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "engine/core/stop_request.h"

namespace kavo::app {
namespace {

// Lock-free atomics are the only state a signal handler may touch. The
// signal itself is the core's stop request, so start-up work below the
// engine (scene loading, table loading) can give up when it arrives.
std::atomic<bool> g_shutdownComplete{false};
std::atomic<int> g_signalsReceived{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

constexpr char kSecondSignalText[] = "Second shutdown signal: exiting at once\n";

extern "C" void OnShutdownSignal(int sig) {
    // The first signal asks for an orderly shutdown. A second one means the
    // sender will not wait for it (a script's last word, a stuck teardown):
    // the process ends here, with only async-signal-safe calls.
    if (g_signalsReceived.fetch_add(1) == 0) {
        core::RequestStop();
        return;
    }
    const ssize_t written = write(STDERR_FILENO, kSecondSignalText, sizeof(kSecondSignalText) - 1);
    static_cast<void>(written);
    _exit(128 + sig);
}

}  // namespace

void InstallShutdownSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = &OnShutdownSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a call blocked when the signal arrives (an open or a
    // read of something that never answers) returns EINTR instead of waiting
    // on, so start-up can reach the main loop's shutdown check.
    action.sa_flags = 0;
    sigset_t handled;
    sigemptyset(&handled);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(sig, &action, nullptr);
        sigaddset(&handled, sig);
    }
    // A launcher may hand the process these signals blocked (the mask is
    // inherited across exec); left so, Ctrl+C and SIGTERM would never reach
    // the handler. One sent before this point was held pending and arrives
    // now, so start-up sees it before its first long step.
    pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
}

bool IsShutdownSignalled() {
    return core::IsStopRequested();
}

void RaiseShutdownSignal() {
    core::RequestStop();
}

void SetShutdownComplete() {
    g_shutdownComplete.store(true);
}

bool IsShutdownComplete() {
    return g_shutdownComplete.load();
}

}  // namespace kavo::app
