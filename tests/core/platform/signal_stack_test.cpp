/*
 * Inspects the alternate signal stack and the stack bounds of a plain thread and of a job worker.
 * Both belong to a single thread, so they are read on the thread concerned and checked from the
 * test thread after it has finished or the job is done.
 */
#include "engine/core/platform/signal_stack.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "engine/core/jobs/job_system.h"

namespace kavo::pal {
namespace {

using core::JobSystem;

struct ThreadView {
    stack_t first{};
    stack_t second{};
    ThreadStackBounds bounds;
    std::uintptr_t local = 0;
};

// Asks for the stack twice and reads it after each call, so the caller can see whether the second
// call replaced it. The address of a local variable serves as a point that must lie within the
// reported bounds.
ThreadView LookFromThisThread() {
    ThreadView view;
    EnsureSignalStack();
    (void)sigaltstack(nullptr, &view.first);
    EnsureSignalStack();
    (void)sigaltstack(nullptr, &view.second);
    view.bounds = GetThreadStackBounds();
    int local = 0;
    view.local = reinterpret_cast<std::uintptr_t>(&local);
    return view;
}

TEST(SignalStackTest, AThreadGetsOneLargeEnoughStackAndItsBounds) {
    ThreadView view;
    std::thread([&view] { view = LookFromThisThread(); }).join();
    // SS_DISABLE is set when a thread has no alternate stack.
    EXPECT_EQ(view.first.ss_flags & SS_DISABLE, 0);
    EXPECT_GE(view.first.ss_size, 256u * 1024);
    EXPECT_EQ(view.second.ss_sp, view.first.ss_sp) << "a second call keeps the stack";
    EXPECT_LT(view.bounds.low, view.local);
    EXPECT_GT(view.bounds.high, view.local);
    EXPECT_GT(view.bounds.guard, 0u);
}

TEST(SignalStackTest, JobWorkersHaveOneBeforeTheirFirstJob) {
    JobSystem& jobs = JobSystem::Get();
    jobs.Start(2);
    stack_t seen{};
    ThreadStackBounds bounds;
    // Polled, not waited on: a waiting thread would run the job itself.
    auto done = jobs.Submit([&] {
        (void)sigaltstack(nullptr, &seen);
        bounds = GetThreadStackBounds();
        EXPECT_NE(JobSystem::GetThreadIndex(), 0u);
    });
    // The job writes to this function's locals by reference, so they must outlive it and are read
    // only once it is done.
    while (!done->IsDone()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    jobs.Stop();
    EXPECT_EQ(seen.ss_flags & SS_DISABLE, 0);
    EXPECT_GE(seen.ss_size, 256u * 1024);
    EXPECT_LT(bounds.low, bounds.high);
}

}  // namespace
}  // namespace kavo::pal
