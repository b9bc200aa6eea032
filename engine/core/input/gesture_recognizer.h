#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "engine/core/input/native_touch_queue.h"

namespace kavo::core {

/// Kinds of recognised gestures (0 and 3 are never produced).
enum class GestureType : std::uint8_t {
    Tap = 1,
    DoubleTap = 2,
    PanBegin = 4,
    PanUpdate = 5,
    PanEnd = 6,
    PinchBegin = 7,
    PinchUpdate = 8,
    PinchEnd = 9,
    RotateBegin = 10,
    RotateUpdate = 11,
    RotateEnd = 12,
    SwipeLeft = 13,
    SwipeRight = 14,
    SwipeUp = 15,
    SwipeDown = 16,
};

/// One recognised gesture. Positions and deltas in window pixels, time in ms.
struct GestureEvent {
    GestureType type = GestureType::Tap;
    float x = 0.0f;
    float y = 0.0f;
    float deltaX = 0.0f;
    float deltaY = 0.0f;
    float scale = 1.0f;
    float rotation = 0.0f;  // radians
    std::uint8_t touchCount = 1;
    double time = 0.0;
};

/// Recogniser thresholds; distances in pixels, durations in milliseconds.
struct GestureSettings {
    float tapMaxDistance = 10.0f;
    double tapMaxDuration = 300.0;
    double doubleTapMaxInterval = 350.0;
    float doubleTapMaxDistance = 30.0f;
    float panStartDistance = 8.0f;
    float swipeMinDistance = 80.0f;
    double swipeMaxDuration = 400.0;
    float pinchStartScaleChange = 0.05f;
    float rotateStartAngle = 0.0873f;  // radians
};

/// Turns finger events into taps, double taps, pans, swipes, pinches and
/// rotations. Main thread only. Recognised events wait in a queue until a
/// consumer takes them; when nobody does, the oldest are dropped beyond
/// kMaxQueuedEvents so the queue cannot grow without bound.
class GestureRecognizer {
public:
    static constexpr std::size_t kMaxQueuedEvents = 256;

    /// Updates the recogniser with one finger event and appends what it yields.
    void OnTouch(const NativeTouchEvent& event);

    /// Takes every queued event, oldest first.
    [[nodiscard]] std::vector<GestureEvent> TakeEvents();
    /// The queued events, oldest first, without removing them.
    [[nodiscard]] const std::deque<GestureEvent>& PeekEvents() const { return m_events; }

    [[nodiscard]] const GestureSettings& Settings() const { return m_settings; }

private:
    struct ActiveTouch {
        float x = 0.0f;
        float y = 0.0f;
        double time = 0.0;
    };
    struct TouchStart {
        float x = 0.0f;
        float y = 0.0f;
        double time = 0.0;
        float maxDistanceSq = 0.0f;
    };

    void OnDown(const NativeTouchEvent& event);
    void OnMove(const NativeTouchEvent& event);
    void OnLift(const NativeTouchEvent& event);
    void Classify(const NativeTouchEvent& event, const TouchStart& start);
    void UpdateTwoFinger(double time);
    void Emit(GestureType type, float x, float y, float dx, float dy, float scale, float rotation,
              std::uint8_t touchCount, double time);

    GestureSettings m_settings;
    std::unordered_map<std::int32_t, ActiveTouch> m_active;
    std::unordered_map<std::int32_t, TouchStart> m_starts;
    std::deque<GestureEvent> m_events;

    double m_lastTapTime = -1e18;  // no tap yet
    float m_lastTapX = 0.0f;
    float m_lastTapY = 0.0f;

    bool m_panning = false;
    std::int32_t m_panFinger = 0;
    float m_lastPanX = 0.0f;
    float m_lastPanY = 0.0f;

    // The pair is tracked with its own flag, not with a reserved id, because
    // any id (0 included: the first finger, and the mouse standing in for one)
    // is a real finger.
    bool m_twoFingerActive = false;
    bool m_hasPair = false;
    std::int32_t m_firstFinger = 0;
    std::int32_t m_secondFinger = 0;
    float m_startDistance = 0.0f;
    float m_startAngle = 0.0f;
};

}  // namespace kavo::core
