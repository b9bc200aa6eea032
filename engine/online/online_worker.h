#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kavo::online {

class OnlineProvider;

/// Runs calls into the online provider on a thread of its own, one at a time
/// in the order they came, so that a slow backend or a store lock another
/// process holds never stops the frame. Each call's answer waits until the
/// main thread collects it at the start of a frame. After it starts, only
/// this thread touches the provider and its services.
class OnlineWorker {
public:
    /// Calls waiting behind the one that runs; one more is refused at once.
    static constexpr std::size_t kMaxWaiting = 16;

    /// A call into the provider; runs on the worker and returns its answer.
    using Call = std::function<std::string(OnlineProvider&)>;
    /// Takes the answer on the main thread; may be empty.
    using Answer = std::function<void(const std::string&)>;

    explicit OnlineWorker(OnlineProvider& provider);
    /// Stops (see Stop) when not stopped yet.
    ~OnlineWorker();
    OnlineWorker(const OnlineWorker&) = delete;
    OnlineWorker& operator=(const OnlineWorker&) = delete;

    /// Queues `call`; returns an empty string, or the refusal when
    /// kMaxWaiting calls already wait or the worker has stopped.
    [[nodiscard]] std::string Submit(Call call, Answer answer);

    /// Main thread: hands every answer that arrived to its taker, in order;
    /// returns how many.
    std::size_t DeliverAnswers();

    /// Drops the waiting calls, asks the running one to end (through the
    /// online stop flag) and waits for the thread. Answers not yet delivered
    /// are dropped. Returns the calls dropped or stopped.
    std::size_t Stop();

private:
    struct Job {
        Call call;
        Answer answer;
    };
    struct Reply {
        Answer answer;
        std::string text;
    };

    void Run();

    OnlineProvider& m_provider;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_waiting;
    std::deque<Reply> m_answered;
    bool m_running = false;  // a call is in flight
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace kavo::online
