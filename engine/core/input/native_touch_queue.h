#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace kavo::core {

/// Phase of one touch event; other byte values are ignored by every consumer.
enum class TouchPhase : std::uint8_t { Down = 0, Move = 1, Up = 2, Cancelled = 3 };

/// One finger event as the platform delivers it. Positions are window pixels,
/// times milliseconds.
struct NativeTouchEvent {
    std::int32_t fingerId = 0;
    float x = 0.0f;
    float y = 0.0f;
    TouchPhase phase = TouchPhase::Down;
    double time = 0.0;
};

/// The process-wide queue of native touch events. Any thread may push; the
/// main loop takes the whole list once per frame. The touch lock lives inside,
/// so no caller can touch the list without it.
class NativeTouchQueue {
public:
    /// Appends one event under the touch lock.
    void Push(const NativeTouchEvent& event);

    /// Takes every queued event, oldest first, leaving the queue empty. The lock
    /// is held only for the swap.
    [[nodiscard]] std::vector<NativeTouchEvent> TakeAll();

private:
    std::mutex m_lock;
    std::vector<NativeTouchEvent> m_events;
};

/// The process-wide queue, created on first use.
NativeTouchQueue& GetNativeTouchQueue();

}  // namespace kavo::core
