#include "engine/app/shutdown_signal.h"

#include <csignal>

#include <atomic>

#include "engine/core/stop_request.h"

namespace kavo::app {
namespace {

// Lock-free atomics are the only state a signal handler may touch. The
// signal itself is the core's stop request, so start-up work below the
// engine (scene loading, table loading) can give up when it arrives.
std::atomic<bool> g_shutdownComplete{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnShutdownSignal(int) {
    core::RequestStop();
}

}  // namespace

void InstallShutdownSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = &OnShutdownSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(sig, &action, nullptr);
    }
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
