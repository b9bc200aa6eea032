#include "engine/core/platform/signal_stack.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>

#include <cstddef>

namespace kavo::pal {
namespace {

// Room for a crash handler that walks the stack, looks up symbols and writes
// a report (more than SIGSTKSZ; the pages are only touched when used).
constexpr std::size_t kSignalStackBytes = 256 * 1024;

// Plain values, readable from a signal handler without any lazy set-up.
thread_local ThreadStackBounds t_bounds;

// Owns the mapping; its destructor runs when the thread ends.
struct OwnedSignalStack {
    void* memory = nullptr;

    ~OwnedSignalStack() {
        if (memory == nullptr) {
            return;
        }
        // Switch the stack off first: the kernel must never deliver onto
        // memory that is gone. Someone else may have replaced it meanwhile;
        // then theirs stays.
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            (void)sigaltstack(&off, nullptr);
        }
        munmap(memory, kSignalStackBytes);
    }
};
thread_local OwnedSignalStack t_owned;
thread_local bool t_ensured = false;

void RecordStackBounds() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) {
        return;
    }
    void* address = nullptr;
    std::size_t size = 0;
    std::size_t guard = 0;
    if (pthread_attr_getstack(&attr, &address, &size) == 0) {
        t_bounds.low = reinterpret_cast<std::uintptr_t>(address);
        t_bounds.high = t_bounds.low + size;
    }
    if (pthread_attr_getguardsize(&attr, &guard) == 0) {
        t_bounds.guard = guard;
    }
    pthread_attr_destroy(&attr);
}

}  // namespace

void EnsureSignalStack() {
    if (t_ensured) {
        return;
    }
    t_ensured = true;
    RecordStackBounds();
    // A stack set up by someone else (a sanitizer's runtime) is kept when it
    // is as large as ours.
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
        current.ss_size >= kSignalStackBytes) {
        return;
    }
    void* memory = mmap(nullptr, kSignalStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                        -1, 0);
    if (memory == MAP_FAILED) {
        return;  // the thread goes on without one, as it would have before
    }
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kSignalStackBytes;
    stack.ss_flags = 0;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, kSignalStackBytes);
        return;
    }
    t_owned.memory = memory;
}

ThreadStackBounds GetThreadStackBounds() {
    return t_bounds;
}

}  // namespace kavo::pal
