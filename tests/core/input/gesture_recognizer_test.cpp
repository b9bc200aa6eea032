#include "engine/core/input/gesture_recognizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace kavo::core {
namespace {

constexpr TouchPhase kDown = TouchPhase::Down;
constexpr TouchPhase kMove = TouchPhase::Move;
constexpr TouchPhase kUp = TouchPhase::Up;
constexpr TouchPhase kCancel = TouchPhase::Cancelled;

std::vector<GestureType> Types(const std::vector<GestureEvent>& events) {
    std::vector<GestureType> types;
    for (const GestureEvent& e : events) {
        types.push_back(e.type);
    }
    return types;
}

void Touch(GestureRecognizer& g, int finger, TouchPhase phase, float x, float y, double t) {
    g.OnTouch({finger, x, y, phase, t});
}

TEST(GestureRecognizerTest, TapsDoubleTapsAndCancelledTouches) {
    GestureRecognizer g;
    Touch(g, 1, kDown, 100, 100, 0);
    Touch(g, 1, kMove, 105, 100, 100);
    Touch(g, 1, kUp, 105, 100, 200);  // 200 ms, 5 px: a tap
    Touch(g, 1, kDown, 120, 100, 500);
    Touch(g, 1, kUp, 125, 100, 520);  // 320 ms after the first tap, 20 px away: double tap
    Touch(g, 1, kDown, 125, 100, 600);
    Touch(g, 1, kUp, 125, 100, 610);  // right after: a plain tap again
    Touch(g, 2, kDown, 10, 10, 700);
    Touch(g, 2, kCancel, 10, 10, 710);  // cancelled: nothing
    const auto events = g.TakeEvents();
    EXPECT_EQ(Types(events), (std::vector{GestureType::Tap, GestureType::DoubleTap, GestureType::Tap}));
    EXPECT_EQ(events[0].x, 105.0f);
    EXPECT_EQ(events[0].touchCount, 1);
    EXPECT_EQ(events[1].time, 520.0);
    EXPECT_TRUE(g.TakeEvents().empty());
}

TEST(GestureRecognizerTest, FastDragPansThenSwipesThenEndsPan) {
    GestureRecognizer g;
    Touch(g, 3, kDown, 100, 500, 0);
    Touch(g, 3, kMove, 105, 500, 50);  // below the 8 px pan start
    Touch(g, 3, kMove, 110, 502, 100);
    Touch(g, 3, kMove, 200, 500, 200);
    Touch(g, 3, kMove, 300, 500, 300);
    Touch(g, 3, kUp, 300, 500, 300);
    const auto events = g.TakeEvents();
    EXPECT_EQ(Types(events), (std::vector{GestureType::PanBegin, GestureType::PanUpdate, GestureType::PanUpdate,
                                          GestureType::SwipeRight, GestureType::PanEnd}));
    EXPECT_EQ(events[0].deltaX, 10.0f);  // from the start
    EXPECT_EQ(events[0].deltaY, 2.0f);
    EXPECT_EQ(events[1].deltaX, 90.0f);  // from the last pan position
    EXPECT_EQ(events[1].deltaY, -2.0f);
    EXPECT_EQ(events[3].deltaX, 200.0f);
    EXPECT_EQ(events[4].x, 300.0f);
}

TEST(GestureRecognizerTest, SwipeDirectionsSlowDragsAndWanderingTouches) {
    struct Case {
        float dx, dy;
        double duration;
        std::vector<GestureType> last;  // events after the pan ones, in order
    };
    const Case cases[] = {
        {-150, 10, 200, {GestureType::SwipeLeft, GestureType::PanEnd}},
        {10, 150, 200, {GestureType::SwipeDown, GestureType::PanEnd}},
        {10, -150, 200, {GestureType::SwipeUp, GestureType::PanEnd}},
        {200, 0, 450, {GestureType::PanEnd}},  // too slow for a swipe
    };
    for (const Case& c : cases) {
        GestureRecognizer g;
        Touch(g, 1, kDown, 500, 500, 0);
        Touch(g, 1, kMove, 500 + c.dx, 500 + c.dy, c.duration / 2);
        Touch(g, 1, kUp, 500 + c.dx, 500 + c.dy, c.duration);
        auto types = Types(g.TakeEvents());
        ASSERT_GE(types.size(), c.last.size());
        EXPECT_EQ(std::vector(types.end() - static_cast<long>(c.last.size()), types.end()), c.last) << c.dx;
    }

    // Wanders 50 px and comes back: not a tap (largest distance 50), not a swipe.
    GestureRecognizer g;
    Touch(g, 1, kDown, 100, 100, 0);
    Touch(g, 1, kMove, 150, 100, 100);
    Touch(g, 1, kMove, 100, 100, 200);
    Touch(g, 1, kUp, 100, 100, 250);
    EXPECT_EQ(Types(g.TakeEvents()), (std::vector{GestureType::PanBegin, GestureType::PanUpdate, GestureType::PanEnd}));
}

TEST(GestureRecognizerTest, SecondFingerStopsPanThenPinchAndRotate) {
    // Finger 0 takes part: it is a real finger (the first one, or the mouse standing in for one).
    GestureRecognizer g;
    Touch(g, 0, kDown, 100, 100, 0);
    Touch(g, 0, kMove, 120, 100, 10);  // pan begins
    Touch(g, 5, kDown, 220, 100, 20);  // pair (0, 5), distance 100; the pan stops without PanEnd
    Touch(g, 5, kMove, 223, 100, 30);  // scale 1.03, no rotation: nothing
    Touch(g, 5, kMove, 226, 100, 40);  // scale 1.06: PinchBegin
    Touch(g, 5, kMove, 230, 100, 50);  // PinchUpdate, RotateUpdate
    Touch(g, 0, kUp, 120, 100, 60);    // PinchEnd, RotateEnd; no tap classification
    Touch(g, 5, kUp, 240, 100, 70);    // lone finger lifted 20 px from its start: no tap
    const auto events = g.TakeEvents();
    EXPECT_EQ(Types(events), (std::vector{GestureType::PanBegin, GestureType::PinchBegin, GestureType::PinchUpdate,
                                          GestureType::RotateUpdate, GestureType::PinchEnd, GestureType::RotateEnd}));
    EXPECT_NEAR(events[1].scale, 1.06f, 1e-5f);
    EXPECT_EQ(events[1].rotation, 0.0f);
    EXPECT_EQ(events[1].x, 173.0f);  // midpoint
    EXPECT_EQ(events[1].touchCount, 2);
    EXPECT_NEAR(events[2].scale, 1.10f, 1e-5f);
    EXPECT_EQ(events[4].x, 0.0f);
    EXPECT_EQ(events[4].touchCount, 2);
}

TEST(GestureRecognizerTest, RotationIsWrappedIntoHalfTurn) {
    GestureRecognizer g;
    const float r = 100.0f;
    const double startAngle = -175.0 * std::numbers::pi / 180.0;
    Touch(g, 1, kDown, 500, 500, 0);
    Touch(g, 2, kDown, 500 + r * static_cast<float>(std::cos(startAngle)),
          500 + r * static_cast<float>(std::sin(startAngle)), 0);
    // Turn by 350 degrees to 175: crossing the half turn, reported as -10 degrees.
    const double endAngle = startAngle + 350.0 * std::numbers::pi / 180.0;
    Touch(g, 2, kMove, 500 + r * static_cast<float>(std::cos(endAngle)),
          500 + r * static_cast<float>(std::sin(endAngle)), 10);
    const auto events = g.TakeEvents();
    ASSERT_EQ(Types(events), (std::vector{GestureType::RotateBegin}));
    EXPECT_NEAR(events[0].rotation, -10.0 * std::numbers::pi / 180.0, 1e-4);
    EXPECT_EQ(events[0].scale, 1.0f);
}

TEST(GestureRecognizerTest, UndrainedQueueIsBounded) {
    GestureRecognizer g;
    for (int i = 0; i < 1000; ++i) {
        Touch(g, 1, kDown, 0, 0, i * 1000.0);
        Touch(g, 1, kUp, 0, 0, i * 1000.0 + 10);
    }
    ASSERT_EQ(g.PeekEvents().size(), GestureRecognizer::kMaxQueuedEvents);
    EXPECT_EQ(g.PeekEvents().back().time, 999 * 1000.0 + 10);  // the newest are kept
}

}  // namespace
}  // namespace kavo::core
