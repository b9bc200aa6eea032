#pragma once

#include <cstdint>

namespace kavo::app {

/// One weather block: value 1 is the kind, the rest are floats.
struct WeatherState {
    std::uint8_t kind = 0;                        // 1
    float value2 = 0.0f;                          // 2: blended during a transition
    float value3 = 0.0f;                          // 3: blended during a transition
    float windStrength = 0.0f;                    // 4
    float windDirX = 1.0f;                        // 5
    float windDirY = 0.0f;                        // 6
    float windDirZ = 0.0f;                        // 7
    float value8 = 0.0f;                          // 8: blended; handed to the renderer every frame
    float value9 = 0.0f;                          // 9
    float value10 = 20.0f;                        // 10
    float sunR = 1.0f, sunG = 1.0f, sunB = 1.0f;  // 11-13: sun colour
    float sunIntensity = 1.0f;                    // 14: blended
};

/// The engine's default weather: a light breeze, mild temperature.
[[nodiscard]] WeatherState MakeDefaultWeather();

/// Time of day and weather, advanced by the main loop every frame. Game
/// modules and scripts may start transitions through their pointer to it.
class WeatherSystem {
public:
    /// Replaces the current block by the default weather.
    void SetDefaultWeather() { current = MakeDefaultWeather(); }

    /// Starts blending towards the target over the duration (seconds).
    void StartTransition(const WeatherState& to, float duration);

    /// Advances the hour by t real seconds, recomputes the sun, and advances a
    /// running transition.
    void Update(float t);

    WeatherState current;
    WeatherState target;
    float transitionElapsed = 0.0f;   // seconds
    float transitionDuration = 0.0f;  // seconds
    bool transitionRunning = false;
    float hour = 12.0f;          // 0 <= hour < 24
    float timeSpeed = 1.0f;      // game hours per real hour
    float sunElevation = 45.0f;  // degrees, recomputed every frame
    float sunAzimuth = 180.0f;   // degrees, recomputed every frame
};

}  // namespace kavo::app
