// The height fog, aerial perspective and sun commands. The sun commands pin
// the sun: while the override flag is set the main loop leaves the sun's
// direction alone (its colour and intensity still follow the weather), until
// r.sun.reset hands the direction back to the time of day. None of these
// touches a temporal history.

#include <algorithm>
#include <cmath>
#include <string>

#include <glm/geometric.hpp>

#include "engine/rhi/private/settings/command_parsing.h"
#include "engine/rhi/private/settings/setting_commands.h"
#include "engine/rhi/private/settings/sun_fog_commands.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::ConsoleArgs;
using Command = Renderer::Command;

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;

// The direction need not be unit length, since it is normalised first, but a zero vector would
// divide by zero and yield NaN. The clamp matters because rounding can push n.y just past 1, where
// asin returns NaN.
float ElevationRadians(const glm::vec3& direction) {
    const glm::vec3 n = direction / glm::length(direction);
    return std::asin(std::clamp(n.y, -1.0f, 1.0f));
}

// The angle runs from +X towards +Z, within -180 to 180 degrees once converted, so an azimuth set
// as 270 reads back as about -90.
float AzimuthRadians(const glm::vec3& direction) {
    const glm::vec3 n = direction / glm::length(direction);
    return std::atan2(n.z, n.x);
}

// Inverse of the two helpers above for elevations within -90 to 90 degrees. The result has unit
// length by construction: elevation 30 and azimuth 90 degrees give about (0, 0.5, 0.866).
glm::vec3 DirectionFromAngles(float elevation, float azimuth) {
    return {std::cos(elevation) * std::cos(azimuth), std::sin(elevation), std::cos(elevation) * std::sin(azimuth)};
}

/// One sun angle in degrees: no argument reads it from the current direction;
/// a number (any float, not clamped) replaces it, keeps the other angle and
/// pins the sun.
Command SunAngle(std::string name, std::string help, bool elevation) {
    // The name is copied, not moved, because the closure below captures it again for its replies.
    // The captures are by value, as the body runs long after this function has returned.
    Command command{name, std::move(help), nullptr};
    command.body = [name, elevation](Renderer& r, const ConsoleArgs& args) -> std::string {
        if (args.empty()) {
            const float angle = elevation ? ElevationRadians(r.sunDirection) : AzimuthRadians(r.sunDirection);
            return Reply(name, angle * kRadToDeg);
        }
        // Parsing goes into a local, so a refused word returns before the direction or the
        // override flag is touched.
        float degrees = 0.0f;
        if (!ParseFloatWord(args[0], degrees)) {
            return UsageReply(name, "<degrees>");
        }
        const float radians = degrees * kDegToRad;
        // The angle that is kept is recovered from the current direction before the assignment
        // replaces it. From (1, 0, 0), an elevation of 30 keeps azimuth 0 and stores about (0.866,
        // 0.5, 0).
        r.sunDirection = elevation ? DirectionFromAngles(radians, AzimuthRadians(r.sunDirection))
                                   : DirectionFromAngles(ElevationRadians(r.sunDirection), radians);
        r.sunOverride = true;
        // Echoes the typed number, not the stored direction. An elevation of 100 replies 100, but
        // a later query prints about 80, because the vector has passed the zenith and its azimuth
        // has turned by 180 degrees.
        return Reply(name, degrees);
    };
    return command;
}

}  // namespace

std::vector<Renderer::Command> MakeSunFogCommands() {
    using S = RendererSettings;
    std::vector<Command> commands;
    commands.push_back(Toggle("r.fog", "Toggle volumetric height fog (0/1). Default 1.", &S::fog));
    // With StoresLowerBound the word "nan" stores 0 here, while r.fog.height and r.fog.godrays
    // keep the default and refuse it.
    commands.push_back(FloatSetting("r.fog.density", "Fog density (default 0.008). Higher = thicker.", &S::fogDensity,
                                    0.0f, kNoUpperBound, "<float>", NaNWord::StoresLowerBound));
    commands.push_back(FloatSetting("r.fog.height", "Fog height-falloff exponent (default 0.15). Higher = stays low.",
                                    &S::fogHeight, 0.0f, kNoUpperBound));
    commands.push_back(FloatSetting("r.fog.godrays", "God-ray intensity in fog (0 = off, ~0.5 strong). Default 0.",
                                    &S::fogGodrays, 0.0f, kNoUpperBound));
    commands.push_back(
        Toggle("r.aerial", "Toggle aerial perspective (depth-aware atmospheric haze). Default 1.", &S::aerial));
    // The floor is 100, not 0: typing 50 stores 100, and so does "nan".
    commands.push_back(FloatSetting("r.aerial.maxdist",
                                    "Aerial perspective LUT far-slice distance (metres). Default 32000.",
                                    &S::aerialMaxDistance, 100.0f, kNoUpperBound, "<float>", NaNWord::StoresLowerBound));
    commands.push_back(FloatSetting("r.aerial.density",
                                    "Aerial perspective density multiplier (default 1.0). Higher = thicker haze.",
                                    &S::aerialDensity, 0.0f, kNoUpperBound));
    commands.push_back(SunAngle("r.sun.elevation",
                                "Sun elevation in degrees above horizon (-90 below ground, 90 zenith). Drives both sky "
                                "scattering and the IBL sky/ground gradient. Takes the sun out of TimeOfDay's control "
                                "until r.sun.reset.",
                                true));
    commands.push_back({"r.sun.spin",
                        "Rotate sun azimuth at N degrees per real-time second (0 = off). Useful for visualizing "
                        "IBL/sky changes through a day cycle. Takes the sun out of TimeOfDay's control until "
                        "r.sun.reset.",
                        [](Renderer& r, const ConsoleArgs& args) -> std::string {
                            // The rate is stored unclamped, so a negative number is accepted.
                            // Without an argument nothing changes, and the sun is not pinned.
                            if (!args.empty()) {
                                float rate = 0.0f;
                                if (!ParseFloatWord(args[0], rate)) {
                                    return UsageReply("r.sun.spin", "<deg/sec>");
                                }
                                r.settings.sunSpin = rate;
                                // The next scene draw only starts the clock, so
                                // the sun never jumps by the time since an older run.
                                r.settings.sunSpinTimeValid = false;
                                // Set for a rate of 0 too, so "r.sun.spin 0" stops the rotation
                                // but leaves the sun pinned. Only r.sun.reset clears the flag
                                // among these commands.
                                r.sunOverride = true;
                            }
                            return Reply("r.sun.spin", r.settings.sunSpin);
                        }});
    commands.push_back({"r.sun.reset",
                        "Hand sun direction back to TimeOfDay / WeatherSystem after r.sun.elevation / r.sun.azimuth / "
                        "r.sun.spin pinned it.",
                        [](Renderer& r, const ConsoleArgs&) -> std::string {
                            // The spin rate is cleared along with the flag, so no rotation stays
                            // configured after the hand-back. The direction itself is not
                            // rewritten here, and any arguments are ignored.
                            r.sunOverride = false;
                            r.settings.sunSpin = 0.0f;
                            r.settings.sunSpinTimeValid = false;
                            return "r.sun.reset = ok (TimeOfDay back in control)";
                        }});
    commands.push_back(SunAngle("r.sun.azimuth", "Sun azimuth in degrees around Y axis (0 = +X, 90 = +Z).", false));
    return commands;
}

}  // namespace kavo::rhi
