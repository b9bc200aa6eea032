/*
 * Turns a stream of finger events into queued gesture events. OnTouch routes each event by phase;
 * the handlers keep the current and the starting position of every finger that is down, and what
 * they recognise goes through Emit into one queue that TakeEvents empties. One finger leads to a
 * pan while it moves and to a tap, double tap or swipe when it lifts, whereas two fingers are
 * measured against the distance and angle they had when the second one landed. A finger has to be
 * announced by a Down before its moves count.
 */
#include "engine/core/input/gesture_recognizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kavo::core {
namespace {

float DistanceSq(float ax, float ay, float bx, float by) {
    const float dx = bx - ax;
    const float dy = by - ay;
    return dx * dx + dy * dy;
}

}  // namespace

void GestureRecognizer::OnTouch(const NativeTouchEvent& event) {
    switch (event.phase) {
        case TouchPhase::Down:
            OnDown(event);
            break;
        case TouchPhase::Move:
            OnMove(event);
            break;
        case TouchPhase::Up:
        case TouchPhase::Cancelled:
            OnLift(event);
            break;
        default:
            break;
    }
}

// Copies the queue out and then clears it, so an event is handed over once.
std::vector<GestureEvent> GestureRecognizer::TakeEvents() {
    std::vector<GestureEvent> taken(m_events.begin(), m_events.end());
    m_events.clear();
    return taken;
}

// Only the arrival that brings the count to exactly two sets up a pair. A third finger leaves the
// existing pair and its reference values alone.
void GestureRecognizer::OnDown(const NativeTouchEvent& event) {
    m_active[event.fingerId] = {event.x, event.y, event.time};
    m_starts[event.fingerId] = {event.x, event.y, event.time, 0.0f};
    if (m_active.size() != 2) {
        return;
    }
    // The finger already down is the first of the pair, the new one the second;
    // later angles are measured the same way round.
    std::int32_t other = event.fingerId;
    for (const auto& [id, touch] : m_active) {
        if (id != event.fingerId) {
            other = id;
        }
    }
    // Distance and angle at this moment are the zero point for the whole gesture: later scales are
    // ratios to this distance and later rotations are differences from this angle.
    const ActiveTouch& first = m_active[other];
    m_hasPair = true;
    m_firstFinger = other;
    m_secondFinger = event.fingerId;
    m_startDistance = std::sqrt(DistanceSq(first.x, first.y, event.x, event.y));
    m_startAngle = std::atan2(event.y - first.y, event.x - first.x);
    m_twoFingerActive = false;
    m_panning = false;  // a second finger ends a pan without PanEnd
}

void GestureRecognizer::OnMove(const NativeTouchEvent& event) {
    // Looked up with find, not operator[], so a move of a finger that never went down cannot
    // create an entry and upset the finger count.
    const auto active = m_active.find(event.fingerId);
    if (active == m_active.end()) {
        return;
    }
    active->second = {event.x, event.y, event.time};
    const auto start = m_starts.find(event.fingerId);
    if (start != m_starts.end()) {
        // Keeps the farthest the finger has been from its start, so a finger that wanders off and
        // comes back is not mistaken for a still one in Classify.
        start->second.maxDistanceSq =
            std::max(start->second.maxDistanceSq, DistanceSq(start->second.x, start->second.y, event.x, event.y));
    }

    if (m_active.size() == 1 && !m_twoFingerActive) {
        if (!m_panning && start != m_starts.end()) {
            const float distance = std::sqrt(DistanceSq(start->second.x, start->second.y, event.x, event.y));
            if (distance >= m_settings.panStartDistance) {
                m_panning = true;
                m_panFinger = event.fingerId;
                // PanBegin carries the whole way from the start and each PanUpdate only the step
                // since the last event, so the deltas add up to the total. With a threshold of 8,
                // a finger down at x 100 yields nothing at 105, PanBegin with 10 at 110 and
                // PanUpdate with 3 at 113.
                Emit(GestureType::PanBegin, event.x, event.y, event.x - start->second.x, event.y - start->second.y,
                     1.0f, 0.0f, 1, event.time);
                m_lastPanX = event.x;
                m_lastPanY = event.y;
            }
        } else if (m_panning && m_panFinger == event.fingerId) {
            Emit(GestureType::PanUpdate, event.x, event.y, event.x - m_lastPanX, event.y - m_lastPanY, 1.0f, 0.0f, 1,
                 event.time);
            m_lastPanX = event.x;
            m_lastPanY = event.y;
        }
    } else if (m_active.size() == 2 && m_hasPair) {
        UpdateTwoFinger(event.time);
    }
}

// Up and Cancelled share this clean-up, but a cancelled finger yields no tap, swipe or PanEnd. A
// running two-finger gesture gets its end events in both cases.
void GestureRecognizer::OnLift(const NativeTouchEvent& event) {
    const bool isPairFinger = m_hasPair && (event.fingerId == m_firstFinger || event.fingerId == m_secondFinger);
    if (m_twoFingerActive && isPairFinger) {
        Emit(GestureType::PinchEnd, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 2, event.time);
        Emit(GestureType::RotateEnd, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 2, event.time);
        m_hasPair = false;
        m_firstFinger = 0;
        m_secondFinger = 0;
        m_startDistance = 0.0f;
        m_startAngle = 0.0f;
        m_twoFingerActive = false;
    }

    // The finger is still in both maps here: the count must include it, and Classify reads its
    // start by reference. That is why the erasing comes last.
    const auto start = m_starts.find(event.fingerId);
    const bool onlyFinger = m_active.size() == 1 && m_active.count(event.fingerId) == 1;
    if (event.phase == TouchPhase::Up && onlyFinger && !m_twoFingerActive && start != m_starts.end()) {
        Classify(event, start->second);
    }

    // Cleared only after Classify, which needs m_panning to refuse a tap at the end of a pan. A
    // quick drag can therefore give a swipe followed by PanEnd.
    if (m_panning && m_panFinger == event.fingerId) {
        if (event.phase == TouchPhase::Up) {
            Emit(GestureType::PanEnd, event.x, event.y, 0.0f, 0.0f, 1.0f, 0.0f, 1, event.time);
        }
        m_panning = false;
    }
    m_active.erase(event.fingerId);
    m_starts.erase(event.fingerId);
}

void GestureRecognizer::Classify(const NativeTouchEvent& event, const TouchStart& start) {
    const double duration = event.time - start.time;
    const float moved = std::sqrt(std::max(DistanceSq(start.x, start.y, event.x, event.y), start.maxDistanceSq));

    if (!m_panning && duration <= m_settings.tapMaxDuration && moved <= m_settings.tapMaxDistance) {
        const bool nearLastTap =
            std::sqrt(DistanceSq(m_lastTapX, m_lastTapY, event.x, event.y)) <= m_settings.doubleTapMaxDistance;
        if (event.time - m_lastTapTime <= m_settings.doubleTapMaxInterval && nearLastTap) {
            Emit(GestureType::DoubleTap, event.x, event.y, 0.0f, 0.0f, 1.0f, 0.0f, 1, event.time);
            // Forgets the tap so that a third one starts afresh. With an interval of 350, lifts at
            // 1000, 1300 and 1500 ms in one place give Tap, DoubleTap, Tap.
            m_lastTapTime = -1e18;
        } else {
            Emit(GestureType::Tap, event.x, event.y, 0.0f, 0.0f, 1.0f, 0.0f, 1, event.time);
            m_lastTapTime = event.time;
            m_lastTapX = event.x;
            m_lastTapY = event.y;
        }
        return;
    }
    if (duration <= m_settings.swipeMaxDuration && moved >= m_settings.swipeMinDistance) {
        const float dx = event.x - start.x;
        const float dy = event.y - start.y;
        GestureType type;
        // The larger component of the net movement picks the direction, and a tie counts as
        // vertical. For example, dx -120 and dy 50 give SwipeLeft.
        if (std::fabs(dx) > std::fabs(dy)) {
            type = dx > 0.0f ? GestureType::SwipeRight : GestureType::SwipeLeft;
        } else {
            type = dy > 0.0f ? GestureType::SwipeDown : GestureType::SwipeUp;  // y grows downwards
        }
        Emit(type, event.x, event.y, dx, dy, 1.0f, 0.0f, 1, event.time);
    }
}

void GestureRecognizer::UpdateTwoFinger(double time) {
    const auto first = m_active.find(m_firstFinger);
    const auto second = m_active.find(m_secondFinger);
    // Fingers that landed on the same point have a start distance of 0, which cannot serve as the
    // divisor for the scale.
    if (first == m_active.end() || second == m_active.end() || m_startDistance <= 0.0f) {
        return;
    }
    const ActiveTouch& a = first->second;
    const ActiveTouch& b = second->second;
    const float scale = std::sqrt(DistanceSq(a.x, a.y, b.x, b.y)) / m_startDistance;
    float rotation = std::atan2(b.y - a.y, b.x - a.x) - m_startAngle;
    constexpr float kPi = std::numbers::pi_v<float>;
    // Two atan2 results can differ by almost a full turn when the pair crosses the negative x
    // axis. From 3.0 to -3.0 the raw difference is -6.0, which becomes about 0.28; one correction
    // is enough because the difference never exceeds 2 pi.
    if (rotation > kPi) {
        rotation -= 2.0f * kPi;
    } else if (rotation < -kPi) {
        rotation += 2.0f * kPi;
    }
    const float cx = (a.x + b.x) * 0.5f;
    const float cy = (a.y + b.y) * 0.5f;

    // Once either threshold has been passed, both updates are sent on each move, and both carry
    // scale and rotation.
    if (m_twoFingerActive) {
        Emit(GestureType::PinchUpdate, cx, cy, 0.0f, 0.0f, scale, rotation, 2, time);
        Emit(GestureType::RotateUpdate, cx, cy, 0.0f, 0.0f, scale, rotation, 2, time);
        return;
    }
    // The two thresholds are tested independently, so one move can begin both gestures. A start
    // distance of 100 that grows to 106 gives 1.06, enough for a threshold of 0.05.
    if (std::fabs(scale - 1.0f) >= m_settings.pinchStartScaleChange) {
        Emit(GestureType::PinchBegin, cx, cy, 0.0f, 0.0f, scale, 0.0f, 2, time);
        m_twoFingerActive = true;
    }
    if (std::fabs(rotation) >= m_settings.rotateStartAngle) {
        Emit(GestureType::RotateBegin, cx, cy, 0.0f, 0.0f, 1.0f, rotation, 2, time);
        m_twoFingerActive = true;
    }
}

void GestureRecognizer::Emit(GestureType type, float x, float y, float dx, float dy, float scale, float rotation,
                             std::uint8_t touchCount, double time) {
    // Making room before the push keeps the queue at kMaxQueuedEvents or below.
    if (m_events.size() >= kMaxQueuedEvents) {
        m_events.pop_front();
    }
    m_events.push_back({type, x, y, dx, dy, scale, rotation, touchCount, time});
}

}  // namespace kavo::core
