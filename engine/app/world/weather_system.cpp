#include "engine/app/world/weather_system.h"

#include <algorithm>
#include <cmath>

namespace kavo::app {

WeatherState MakeDefaultWeather() {
    WeatherState w;
    w.windStrength = 2.0f;
    w.value10 = 22.0f;
    return w;
}

void WeatherSystem::StartTransition(const WeatherState& to, float duration) {
    target = to;
    transitionElapsed = 0.0f;
    transitionDuration = duration;
    transitionRunning = true;
}

void WeatherSystem::Update(float t) {
    hour += t / 3600.0f * timeSpeed;
    // One operation whatever the size of the step, never a loop of days.
    if (hour >= 24.0f) {
        hour = std::fmod(hour, 24.0f);
    }
    // The sun rises at 6, peaks at noon and sets at 18. The renderer's sun
    // direction uses the same 3.14159, so both agree to the last bit.
    const float u = (hour - 6.0f) / 12.0f;
    sunElevation = std::sin(u * 3.14159f) * 90.0f;
    sunAzimuth = u * 180.0f;

    if (!transitionRunning) {
        return;
    }
    transitionElapsed += t;
    // A zero duration finishes at once instead of dividing by zero.
    const float a = transitionDuration > 0.0f ? std::clamp(transitionElapsed / transitionDuration, 0.0f, 1.0f) : 1.0f;
    const auto lerp = [a](float from, float to) { return a >= 1.0f ? to : from + (to - from) * a; };
    current.value2 = lerp(current.value2, target.value2);
    current.value3 = lerp(current.value3, target.value3);
    current.value8 = lerp(current.value8, target.value8);
    current.sunIntensity = lerp(current.sunIntensity, target.sunIntensity);
    if (a >= 1.0f) {
        current = target;
        transitionRunning = false;
    }
}

}  // namespace kavo::app
