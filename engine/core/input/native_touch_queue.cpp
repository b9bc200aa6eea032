/*
 * Passes touch events from the threads that push them to the main loop, in arrival order, through
 * one mutex-guarded vector.
 */
#include "engine/core/input/native_touch_queue.h"

#include <utility>

namespace kavo::core {

void NativeTouchQueue::Push(const NativeTouchEvent& event) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.push_back(event);
}

std::vector<NativeTouchEvent> NativeTouchQueue::TakeAll() {
    std::vector<NativeTouchEvent> taken;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Only the buffers change hands, so pushing threads wait briefly however many events are
        // queued.
        taken.swap(m_events);
    }
    return taken;
}

NativeTouchQueue& GetNativeTouchQueue() {
    static NativeTouchQueue queue;
    return queue;
}

}  // namespace kavo::core
