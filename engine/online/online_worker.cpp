/*
 * Runs calls to the online provider on one thread of its own, in the order submitted, so that
 * Submit returns without waiting for the call. Submit queues a job, Run executes it with the mutex
 * released and queues the reply, and DeliverAnswers hands replies over on whichever thread calls
 * it. Stop ends the thread and discards what is still queued.
 */
#include "engine/online/online_worker.h"

#include <exception>
#include <utility>

#include "engine/online/online_stop.h"

namespace kavo::online {

OnlineWorker::OnlineWorker(OnlineProvider& provider) : m_provider(provider) {
    // Lowered before the thread starts, or the first call could still see the stop raised by an
    // earlier worker.
    OnlineStopFlag().store(false, std::memory_order_release);
    m_thread = std::thread([this] { Run(); });
}

OnlineWorker::~OnlineWorker() {
    Stop();
}

// An empty string means the job was accepted; otherwise the text is the reason and the answer is
// never called.
std::string OnlineWorker::Submit(Call call, Answer answer) {
    const std::lock_guard lock(m_mutex);
    if (m_stopping) {
        return "online service stopped";
    }
    if (m_waiting.size() >= kMaxWaiting) {
        return "online service busy: " + std::to_string(kMaxWaiting) + " requests already waiting";
    }
    m_waiting.push_back(Job{std::move(call), std::move(answer)});
    m_wake.notify_one();
    return {};
}

std::size_t OnlineWorker::DeliverAnswers() {
    std::deque<Reply> answered;
    {
        const std::lock_guard lock(m_mutex);
        // Replies that arrive while these are being delivered wait for the next call.
        answered.swap(m_answered);
    }
    // Outside the lock: a taker may submit the next call.
    for (Reply& reply : answered) {
        if (reply.answer) {
            reply.answer(reply.text);
        }
    }
    return answered.size();
}

std::size_t OnlineWorker::Stop() {
    std::size_t dropped = 0;
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return 0;
        }
        m_stopping = true;
        // Three jobs waiting and one running give 4. Finished replies not yet delivered are thrown
        // away uncounted.
        dropped = m_waiting.size() + (m_running ? 1 : 0);
        m_waiting.clear();
        m_answered.clear();
        // Raised before the join, so that a running call which checks the flag can end early
        // instead of holding up shutdown.
        OnlineStopFlag().store(true, std::memory_order_release);
        m_wake.notify_one();
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    const std::lock_guard lock(m_mutex);
    m_answered.clear();
    return dropped;
}

void OnlineWorker::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
        if (m_stopping) {
            return;
        }
        Job job = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_running = true;
        lock.unlock();
        std::string text;
        try {
            text = job.call(m_provider);
        } catch (const std::exception& e) {
            text = std::string("failed: ") + e.what();
        }
        lock.lock();
        m_running = false;
        // Once stopping, the result is dropped: Stop has already counted this job among the
        // dropped ones.
        if (!m_stopping) {
            m_answered.push_back(Reply{std::move(job.answer), std::move(text)});
        }
    }
}

}  // namespace kavo::online
