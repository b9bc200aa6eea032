// The path tracer's light commands: the point and spot lights, the
// one-sided area lights and the mesh emitters. Each command reads every
// number it needs before it writes anything, so a word that is no finite
// number leaves the tables as they were; every accepted change restarts the
// accumulation, since the old samples were lit differently.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "engine/rhi/private/pathtracer/path_tracer.h"
#include "engine/rhi/private/pathtracer/path_tracer_command_rules.h"
#include "engine/rhi/private/pathtracer/path_tracer_light_commands.h"
#include "engine/rhi/private/pathtracer/path_tracer_light_edits.h"
#include "engine/rhi/private/raytracing/rt_scene.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/settings/command_parsing.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::ConsoleArgs;
using Command = Renderer::Command;

// Edits the path tracer's light tables and the related settings from the console. The point and
// area tables are fixed arrays with a count: the first count records are live, appending writes at
// the count, and clearing just sets it to 0. Commands that adjust a light work on the last live
// record, so a light is added first and then coloured, sized or turned into a spot. New lights are
// parsed into a local record and copied into the table once complete. The mesh-emitter commands
// change renderer settings instead, as their triangles come from the ray-tracing scene.
constexpr std::int32_t kMaxLights = static_cast<std::int32_t>(PTLightBuffer::kMaxLights);
constexpr const char* kLightUsage = "usage: r.pt.light <x y z intensity|off>";
constexpr const char* kLightAddUsage = "usage: r.pt.light.add <x y z intensity>";
constexpr const char* kSpotUsage = "usage: r.pt.light.spot <dx dy dz outerDeg [innerDeg]|off>";
constexpr const char* kAreaUsage =
    "usage: r.pt.arealight <cx cy cz> <nx ny nz> <halfW> <halfH> <intensity> | off";
constexpr const char* kAreaAddUsage = "usage: r.pt.arealight.add <cx cy cz> <nx ny nz> <halfW> <halfH> <intensity>";

// Returns the path tracer's own tables by reference, so the commands edit them in place. The
// renderer's path tracer object must exist.
PTLightTables& Tables(Renderer& r) {
    return r.pathTracer->Lights();
}

/// Reads args[first + i] into out[i] for i = count - 1 down to 0 (the last
/// word first, as the commands read their numbers); false at the first word
/// that does not parse.
template <std::size_t N>
bool ReadFloatsBackwards(const ConsoleArgs& args, std::size_t first, std::array<float, N>& out) {
    // The test compares before it decrements, so N = 3 visits 2, 1, 0 and the unsigned index is
    // not used after it wraps. The caller must have checked that first + N words exist.
    for (std::size_t i = N; i-- > 0;) {
        // On failure the words after the bad one are already in out, so the callers discard the
        // array.
        if (!ParseFloatWord(args[first + i], out[i])) {
            return false;
        }
    }
    return true;
}

/// The point light of a position and an intensity, or nothing when a word
/// does not parse (intensity, z, y, x read in that order).
bool ReadPointLight(const ConsoleArgs& args, PTLight& light) {
    std::array<float, 4> xyzi{};
    if (!ReadFloatsBackwards(args, 0, xyzi)) {
        return false;
    }
    // The record is assigned only after all four words have parsed; on failure the caller's light
    // is left as it was.
    light = MakePTPointLight(glm::vec3(xyzi[0], xyzi[1], xyzi[2]), xyzi[3]);
    return true;
}

// Needs nine words, which the caller checks. Words 0 to 2 are the centre, 3 to 5 the normal, 6 and
// 7 the half width and half height, 8 the intensity.
bool ReadAreaLight(const ConsoleArgs& args, PTAreaLight& light) {
    std::array<float, 9> v{};
    if (!ReadFloatsBackwards(args, 0, v)) {
        return false;
    }
    light = MakePTAreaLight(glm::vec3(v[0], v[1], v[2]), glm::vec3(v[3], v[4], v[5]), v[6], v[7], v[8]);
    return true;
}

// A count of 3 with the prefix r.pt.light gives "r.pt.light: 3 light(s)".
std::string LightCountReply(std::string_view prefix, std::int32_t count) {
    return fmt::format("{}: {} light(s)", prefix, count);
}

// Turns the last point light into a spot, or back with the off word. The order of the checks
// decides the reply: with no light in the table, even a malformed cone is answered with "no
// light".
std::string SpotCommand(Renderer& r, const ConsoleArgs& args) {
    if (args.empty()) {
        return "r.pt.light.spot: ok";
    }
    PTLightTables& tables = Tables(r);
    // Keeps pointCount - 1 from going negative, which the cast to size_t would turn into a huge
    // index.
    if (tables.pointCount <= 0) {
        return "r.pt.light.spot: no light";
    }
    PTLight& light = tables.points[static_cast<std::size_t>(tables.pointCount - 1)];
    // Tested before the word count, because off is a single word and the cone form needs at least
    // four.
    if (IsOffWord(args[0])) {
        MakePTLightOmnidirectional(light);
        RestartAccumulation(r);
        return "r.pt.light.spot: ok";
    }
    if (args.size() < 4) {
        return kSpotUsage;
    }
    std::array<float, 3> axis{};
    if (!ReadFloatsBackwards(args, 0, axis)) {
        return kSpotUsage;
    }
    const glm::vec3 direction(axis[0], axis[1], axis[2]);
    // Compares the squared length, so the axis must be about 0.0001 long or more: (0.001, 0, 0)
    // gives 1e-6 and passes, (0.00005, 0, 0) gives 2.5e-9 and does not. Written as a negated >=,
    // the test also rejects a NaN.
    if (!(glm::dot(direction, direction) >= 1e-8f)) {
        return "usage: r.pt.light.spot needs a non-zero axis";
    }
    float outerDegrees = 0.0f;
    if (!ParseFloatWord(args[3], outerDegrees)) {
        return kSpotUsage;
    }
    // Every number is read before the light is touched, so a bad inner
    // angle leaves the whole cone as it was.
    float innerDegrees = 0.0f;
    // The size test comes first so that args[4] is read only when it was given.
    if (args.size() >= 5 && !ParseFloatWord(args[4], innerDegrees)) {
        return kSpotUsage;
    }
    // The returned angle replaces the typed one, so the inner cone below is worked out against the
    // outer angle this call settled on.
    outerDegrees = SetPTSpotOuterCone(light, direction, outerDegrees);
    // No cosine is below -1, so -2 cannot be mistaken for a real inner angle; it marks a cone
    // given without one.
    const float innerCos = args.size() >= 5 ? PTSpotInnerCos(innerDegrees, outerDegrees) : -2.0f;
    light.spotInner = glm::vec4(innerCos, 0.0f, 0.0f, 0.0f);
    RestartAccumulation(r);
    return "r.pt.light.spot: ok";
}

}  // namespace

// The bodies capture nothing and get the renderer at call time, so the list can be built before
// any light table exists.
std::vector<Renderer::Command> MakePathTracerLightCommands() {
    using S = RendererSettings;
    std::vector<Command> commands;

    // Point and spot lights.
    commands.push_back(
        {"r.pt.light", "Path-tracer point light <x y z> <intensity> (replaces all), or off.",
         [](Renderer& r, const ConsoleArgs& args) -> std::string {
             // Taken by reference: a copy would lose the edits below.
             PTLightTables& tables = Tables(r);
             if (args.empty()) {
                 return LightCountReply("r.pt.light", tables.pointCount);
             }
             if (IsOffWord(args[0])) {
                 tables.pointCount = 0;
                 RestartAccumulation(r);
                 return "r.pt.light: cleared";
             }
             PTLight light;
             // The count is tested first, since ReadPointLight indexes four words without
             // checking. Words past the fourth are ignored.
             if (args.size() < 4 || !ReadPointLight(args, light)) {
                 return kLightUsage;
             }
             // Replacing all lights means overwriting slot 0 and setting the count to 1. With five
             // lights before, slots 1 to 4 keep their old records, hidden until later appends
             // overwrite them.
             tables.points[0] = light;
             tables.pointCount = 1;
             RestartAccumulation(r);
             return "r.pt.light: 1 light";
         }});
    commands.push_back({"r.pt.light.add", "Path-tracer: append another point light <x y z> <intensity>.",
                        [](Renderer& r, const ConsoleArgs& args) -> std::string {
                            PTLightTables& tables = Tables(r);
                            // An empty call gets the usage text too; the count is queried through
                            // r.pt.light.
                            if (args.size() < 4) {
                                return kLightAddUsage;
                            }
                            // Checked before the numbers are parsed, so a full table reports the
                            // limit even when the words are bad. It also keeps the write below
                            // inside the range the limit allows.
                            if (tables.pointCount >= kMaxLights) {
                                return "r.pt.light.add: light limit reached";
                            }
                            PTLight light;
                            if (!ReadPointLight(args, light)) {
                                return kLightAddUsage;
                            }
                            // The count is also the next free index: with two lights the new one
                            // goes to slot 2 and the count becomes 3.
                            tables.points[static_cast<std::size_t>(tables.pointCount)] = light;
                            ++tables.pointCount;
                            RestartAccumulation(r);
                            return LightCountReply("r.pt.light.add", tables.pointCount);
                        }});
    commands.push_back({"r.pt.light.clear", "Path-tracer: remove all point lights.",
                        [](Renderer& r, const ConsoleArgs&) -> std::string {
                            // The records keep their contents; the count hides them.
                            Tables(r).pointCount = 0;
                            // Runs even if the table was already empty, so clearing twice restarts
                            // the accumulation twice.
                            RestartAccumulation(r);
                            return "r.pt.light.clear: ok";
                        }});
    commands.push_back({"r.pt.light.color", "Path-tracer point-light colour <r g b> (edits the last light).",
                        [](Renderer& r, const ConsoleArgs& args) -> std::string {
                            // Without a colour there is nothing to do; say how to give one.
                            if (args.size() < 3) {
                                return "usage: r.pt.light.color <r g b>";
                            }
                            PTLightTables& tables = Tables(r);
                            // The edit below indexes pointCount - 1, so an empty table has to be
                            // turned away first.
                            if (tables.pointCount <= 0) {
                                return "r.pt.light.color: no light";
                            }
                            std::array<float, 3> rgb{};
                            if (!ReadFloatsBackwards(args, 0, rgb)) {
                                return "usage: r.pt.light.color <r g b>";
                            }
                            PTLight& light = tables.points[static_cast<std::size_t>(tables.pointCount - 1)];
                            // The colour shares its vector with the radius in w, which
                            // r.pt.light.radius writes. Passing the old w through keeps a radius
                            // that was set earlier.
                            light.colRad = glm::vec4(NonNegativeColour(rgb), light.colRad.w);
                            RestartAccumulation(r);
                            return "r.pt.light.color: ok";
                        }});
    commands.push_back({"r.pt.light.radius", "Path-tracer point-light radius for soft shadows (edits the last light).",
                        [](Renderer& r, const ConsoleArgs& args) -> std::string {
                            // A call without arguments does not report the radius; it only
                            // acknowledges.
                            if (args.empty()) {
                                return "r.pt.light.radius: ok";
                            }
                            PTLightTables& tables = Tables(r);
                            if (tables.pointCount <= 0) {
                                return "r.pt.light.radius: no light";
                            }
                            // Stays 0 for the off word, so off and 0 store the same radius.
                            float radius = 0.0f;
                            if (!IsOffWord(args[0])) {
                                if (!ParseFloatWord(args[0], radius)) {
                                    return "usage: r.pt.light.radius <radius|off>";
                                }
                                radius = ClampSetting(radius, 0.0f, std::numeric_limits<float>::infinity());
                            }
                            // Writes w alone, leaving the light's colour in the other three
                            // components.
                            tables.points[static_cast<std::size_t>(tables.pointCount - 1)].colRad.w = radius;
                            RestartAccumulation(r);
                            return "r.pt.light.radius: ok";
                        }});
    commands.push_back({"r.pt.light.spot",
                        "Path-tracer spotlight cone <dx dy dz> <outerDeg> [innerDeg], or off (edits the last light).",
                        SpotCommand});

    // Area lights.
    commands.push_back(
        {"r.pt.arealight", "Path-tracer area light: <cx cy cz> <nx ny nz> <halfW> <halfH> <intensity>, or off.",
         [](Renderer& r, const ConsoleArgs& args) -> std::string {
             PTLightTables& tables = Tables(r);
             if (args.empty()) {
                 return LightCountReply("r.pt.arealight", tables.areaCount);
             }
             if (IsOffWord(args[0])) {
                 // Hides the area lights only; point lights have their own count and stay lit.
                 tables.areaCount = 0;
                 RestartAccumulation(r);
                 return "r.pt.arealight = off";
             }
             PTAreaLight light;
             // Nine words must be present before ReadAreaLight may index them; the short-circuit
             // guarantees that.
             if (args.size() < 9 || !ReadAreaLight(args, light)) {
                 return kAreaUsage;
             }
             // Same scheme as r.pt.light: slot 0 is overwritten and the count hides whatever
             // followed it.
             tables.areas[0] = light;
             tables.areaCount = 1;
             RestartAccumulation(r);
             // Reports the intensity from the finished record rather than the typed word. The f
             // format prints six decimals, so a stored 2.5 reads 2.500000.
             return fmt::format("r.pt.arealight: 1 light (intensity {:f})", light.a0.w);
         }});
    commands.push_back({"r.pt.arealight.add",
                        "Path-tracer: append another area light <cx cy cz> <nx ny nz> <halfW> <halfH> <intensity>.",
                        [](Renderer& r, const ConsoleArgs& args) -> std::string {
                            PTLightTables& tables = Tables(r);
                            if (args.size() < 9) {
                                return kAreaAddUsage;
                            }
                            // The same constant limits both tables, but each has its own count, so
                            // a full point table does not block area lights.
                            if (tables.areaCount >= kMaxLights) {
                                return "r.pt.arealight.add: area-light limit reached";
                            }
                            PTAreaLight light;
                            if (!ReadAreaLight(args, light)) {
                                return kAreaAddUsage;
                            }
                            // Write first, then count: areaCount is the index of the first free
                            // slot.
                            tables.areas[static_cast<std::size_t>(tables.areaCount)] = light;
                            ++tables.areaCount;
                            RestartAccumulation(r);
                            return LightCountReply("r.pt.arealight.add", tables.areaCount);
                        }});
    commands.push_back({"r.pt.arealight.clear", "Path-tracer: remove all area lights.",
                        [](Renderer& r, const ConsoleArgs&) -> std::string {
                            Tables(r).areaCount = 0;
                            RestartAccumulation(r);
                            return "r.pt.arealight.clear: ok";
                        }});
    commands.push_back({"r.pt.arealight.color", "Path-tracer area light colour <r g b> (edits the last light).",
                        [](Renderer& r, const ConsoleArgs& args) -> std::string {
                            // The words are checked before the table is.
                            if (args.size() < 3) {
                                return "usage: r.pt.arealight.color <r g b>";
                            }
                            PTLightTables& tables = Tables(r);
                            // Without this, an empty table would give index -1 and the edit would
                            // land outside the array.
                            if (tables.areaCount <= 0) {
                                return "r.pt.arealight.color: no light";
                            }
                            std::array<float, 3> rgb{};
                            if (!ReadFloatsBackwards(args, 0, rgb)) {
                                return "usage: r.pt.arealight.color <r g b>";
                            }
                            PTAreaLight& light = tables.areas[static_cast<std::size_t>(tables.areaCount - 1)];
                            // The fourth component of a2 is not part of the colour, so it is
                            // carried over from the old record.
                            light.a2 = glm::vec4(NonNegativeColour(rgb), light.a2.w);
                            RestartAccumulation(r);
                            return "r.pt.arealight.color set";
                        }});
    // Needs no code of its own: the helper is given the setting's member pointer and works on that
    // field.
    commands.push_back(ResettingToggle(
        "r.pt.arealight.visible", "Toggle whether the path-tracer area-light quad is directly visible. Default 0.",
        &S::ptAreaLightVisible));
    commands.push_back(ResettingToggle("r.pt.arealight.mis",
                                       "Toggle multiple-importance sampling for the path-tracer area light. Default 0.",
                                       &S::ptAreaLightMis));

    // Mesh emitters.
    commands.push_back({"r.pt.meshlight", "Toggle path-tracer mesh-emitter lights (NEE for emissive geometry). Default 0.",
                        [](Renderer& r, const ConsoleArgs& args) -> std::string {
                            // The query also shows how many emissive triangles the scene has. With
                            // a count of 0 the switch can be on and still have no triangle to
                            // light from. The reply after a change leaves the count out.
                            if (args.empty()) {
                                return fmt::format("r.pt.meshlight = {} ({} emissive tris)",
                                                   r.settings.ptMeshLight ? 1 : 0, r.rtScene->Emissive().count);
                            }
                            r.settings.ptMeshLight = ParseToggleArgument(args[0]);
                            RestartAccumulation(r);
                            return Reply("r.pt.meshlight", r.settings.ptMeshLight);
                        }});
    commands.push_back(ResettingToggle("r.pt.meshlight.mis", "", &S::ptMeshLightMis));
    commands.push_back({"r.pt.meshlight.pattern",
                        "Path-tracer mesh-emitter procedural emissive pattern (0 = flat, 1 = checker).",
                        [](Renderer& r, const ConsoleArgs& args) -> std::string {
                            if (!args.empty()) {
                                std::uint64_t value = 0;
                                if (!ParseUnsignedWord(args[0], value)) {
                                    return UsageReply("r.pt.meshlight.pattern", "<0|1>");
                                }
                                // Values above 1 become 1, so 7 selects the checker. The
                                // comparison is made in 64 bits before the cast, so a huge number
                                // cannot wrap round to 0.
                                r.settings.ptMeshLightPattern = value > 1 ? 1u : static_cast<std::uint32_t>(value);
                                RestartAccumulation(r);
                            }
                            return ReplyUnsigned("r.pt.meshlight.pattern", r.settings.ptMeshLightPattern);
                        }});
    return commands;
}

}  // namespace kavo::rhi
