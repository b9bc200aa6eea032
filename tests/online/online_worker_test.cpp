// The online worker: calls run one at a time in the order they came, at most
// kMaxWaiting wait, answers reach the taker only when the main thread
// collects them, and Stop ends a call that waits.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/online/local_stub/local_stub_online_provider.h"
#include "engine/online/online_stop.h"
#include "engine/online/online_worker.h"
#include "tests/common/temp_dir.h"

namespace kavo::online {
namespace {

// Collects answers until `count` arrived, or gives up after a generous bound.
void DeliverUntil(OnlineWorker& worker, const std::vector<std::string>& answers, std::size_t count) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (answers.size() < count && std::chrono::steady_clock::now() < giveUp) {
        worker.DeliverAnswers();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(OnlineWorkerTest, SeventeenthWaitingCallIsRefusedAndTheRestRunInOrder) {
    test::TempDir dir;
    LocalStubOnlineProvider provider(dir.Str());
    OnlineWorker worker(provider);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    std::vector<std::string> answers;
    const auto keep = [&answers](const std::string& answer) { answers.push_back(answer); };
    ASSERT_EQ(worker.Submit(
                  [&started, released](OnlineProvider&) {
                      started.set_value();
                      released.wait();
                      return std::string("first");
                  },
                  keep),
              "");
    started.get_future().wait();  // in flight: it no longer waits
    for (std::size_t i = 0; i < OnlineWorker::kMaxWaiting; ++i) {
        ASSERT_EQ(worker.Submit([i](OnlineProvider&) { return std::to_string(i); }, keep), "") << i;
    }
    EXPECT_EQ(worker.Submit([](OnlineProvider&) { return std::string("one too many"); }, keep),
              "online service busy: 16 requests already waiting");
    // Nothing is answered behind the main thread's back.
    EXPECT_EQ(worker.DeliverAnswers(), 0u);
    EXPECT_TRUE(answers.empty());
    release.set_value();
    DeliverUntil(worker, answers, OnlineWorker::kMaxWaiting + 1);
    std::vector<std::string> expected = {"first"};
    for (std::size_t i = 0; i < OnlineWorker::kMaxWaiting; ++i) {
        expected.push_back(std::to_string(i));
    }
    EXPECT_EQ(answers, expected);
    // Room again once the queue drained.
    EXPECT_EQ(worker.Submit([](OnlineProvider&) { return std::string("later"); }, keep), "");
    DeliverUntil(worker, answers, expected.size() + 1);
    EXPECT_EQ(answers.back(), "later");
}

TEST(OnlineWorkerTest, StopAbandonsWaitingCallsAndEndsTheOneInFlight) {
    test::TempDir dir;
    LocalStubOnlineProvider provider(dir.Str());
    std::vector<std::string> answers;
    OnlineWorker worker(provider);
    std::promise<void> started;
    // A call that would wait for ever unless asked to stop, as a request to
    // a backend that never answers does.
    ASSERT_EQ(worker.Submit(
                  [&started](OnlineProvider&) {
                      started.set_value();
                      while (!OnlineStopRequested()) {
                          std::this_thread::sleep_for(std::chrono::milliseconds(1));
                      }
                      return std::string("stopped");
                  },
                  [&answers](const std::string& answer) { answers.push_back(answer); }),
              "");
    started.get_future().wait();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(worker.Submit([](OnlineProvider&) { return std::string("never"); },
                                [&answers](const std::string& answer) { answers.push_back(answer); }),
                  "");
    }
    EXPECT_EQ(worker.Stop(), 4u);
    EXPECT_EQ(worker.DeliverAnswers(), 0u);
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(worker.Submit([](OnlineProvider&) { return std::string(); }, {}), "online service stopped");
    EXPECT_EQ(worker.Stop(), 0u);
    // A new worker clears the flag for its own calls.
    OnlineWorker next(provider);
    EXPECT_FALSE(OnlineStopRequested());
}

}  // namespace
}  // namespace kavo::online
