#include "engine/app/shutdown_signal.h"

#include <csignal>

#include <atomic>

namespace kavo::app {
namespace {

// Lock-free atomics are the only state a signal handler may touch.
std::atomic<bool> g_shutdownSignal{false};
std::atomic<bool> g_shutdownComplete{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnShutdownSignal(int) {
    g_shutdownSignal.exchange(true);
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
    return g_shutdownSignal.load();
}

void RaiseShutdownSignal() {
    g_shutdownSignal.exchange(true);
}

void SetShutdownComplete() {
    g_shutdownComplete.store(true);
}

bool IsShutdownComplete() {
    return g_shutdownComplete.load();
}

}  // namespace kavo::app
