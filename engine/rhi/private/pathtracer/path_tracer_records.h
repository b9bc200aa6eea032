#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/rhi/private/raytracing/emissive_triangle_list.h"
#include "engine/rhi/renderer_settings.h"

namespace kavo::rhi {

/// The path tracer's ray-generation push block (240 bytes, vec4 packing).
struct PTPushData {
    glm::mat4 invViewProj{1.0f};  // inverse of the frame camera's view-projection
    glm::vec4 cameraPos{0.0f};    // world position; w the accumulation counter before this frame's increment
    glm::vec4 sunDirection{0.0f}; // normalised, towards the sun; w r.pt.sss.g
    glm::vec4 sunColor{0.0f};     // rgb colour, w intensity
    glm::vec4 params{0.0f};       // x bounces, y ray tMax, z cos(sun half-angle), w environment sampling on
    glm::vec4 params2{0.0f};      // x largest dispersion, y aperture, z focus distance, w blade count
    glm::vec4 params3{0.0f};      // xyz motion-blur velocity, w fog extinction
    glm::vec4 params4{0.0f};      // x fog g, yzw fog colour
    glm::vec4 params5{0.0f};      // x fog height falloff, y fog albedo
    glm::vec4 params6{0.0f};      // x adaptive sensitivity, y dispatch index within the frame
    glm::vec4 params7{0.0f};      // x thin glass
    glm::vec4 params8{0.0f};      // reserved, zero
};
static_assert(sizeof(PTPushData) == 240);
static_assert(std::is_trivially_copyable_v<PTPushData>);

/// A point (or spherical, or spot) light of the path tracer (64 bytes).
struct PTLight {
    glm::vec4 posInt{0.0f};       // position, w intensity
    glm::vec4 colRad{1.0f, 1.0f, 1.0f, 0.0f};  // colour, w emitter radius (0 = point)
    glm::vec4 spotAxisCos{0.0f, 0.0f, 0.0f, -1.0f};  // spot axis (zero = omnidirectional), w cos outer angle
    glm::vec4 spotInner{-2.0f, 0.0f, 0.0f, 0.0f};    // x cos inner angle
};
static_assert(sizeof(PTLight) == 64);

/// A one-sided rectangular area light (48 bytes).
struct PTAreaLight {
    glm::vec4 a0{0.0f};                        // centre, w intensity (never negative)
    glm::vec4 a1{0.0f, -1.0f, 0.0f, 0.001f};   // unit normal of the emitting side, w half width
    glm::vec4 a2{1.0f, 1.0f, 1.0f, 0.001f};    // colour, w half height
};
static_assert(sizeof(PTAreaLight) == 48);

/// The light buffer exactly as the shader reads it (912 bytes).
struct PTLightBuffer {
    static constexpr std::uint32_t kMaxLights = 8;
    std::array<std::int32_t, 4> meta{};  // point count, area visible, area MIS, area count
    std::array<PTAreaLight, kMaxLights> areas{};
    std::array<PTLight, kMaxLights> lights{};
};
static_assert(sizeof(PTLightBuffer) == 912);
static_assert(std::is_trivially_copyable_v<PTLightBuffer>);

/// Bytes of the emissive-triangle buffer: a 16-byte header and 256 records.
inline constexpr std::uint64_t kPTEmissiveBufferBytes = 16 + EmissiveTriangleList::kCapacity * sizeof(PTEmissiveTri);
static_assert(kPTEmissiveBufferBytes == 20496);

/// The CPU-side light tables that the light commands edit.
struct PTLightTables {
    std::array<PTLight, PTLightBuffer::kMaxLights> points{};
    std::int32_t pointCount = 0;
    std::array<PTAreaLight, PTLightBuffer::kMaxLights> areas{};
    std::int32_t areaCount = 0;
};

/// What the push block is made of besides the settings.
struct PTFrameInputs {
    glm::mat4 viewProj{1.0f};
    glm::vec3 cameraPosition{0.0f};
    glm::vec3 sunDirection{0.3f, 1.0f, 0.5f};  // not normalised
    glm::vec3 sunColor{1.0f, 0.95f, 0.85f};
    float sunIntensity = 3.0f;
    float maxDispersion = 0.0f;
    bool envCdfReady = false;
};

/// The push block of dispatch 0 of this frame; the counter is the value
/// before this frame's increment.
[[nodiscard]] PTPushData MakePTPushData(const RendererSettings& settings, const PTFrameInputs& inputs);

/// The light buffer of this frame: counts clamped to 0..8, the tables'
/// records up to their counts and zeros beyond.
[[nodiscard]] PTLightBuffer MakePTLightBuffer(const RendererSettings& settings, const PTLightTables& tables);

/// The 16-byte header of the emissive-triangle buffer: the triangle count
/// (0 while r.pt.meshlight is off), MIS flag, total area (float bits) and
/// pattern.
[[nodiscard]] std::array<std::int32_t, 4> MakePTEmissiveHeader(const RendererSettings& settings,
                                                               const EmissiveTriangleList& list);

/// Trace dispatches per frame: 1, or r.pt.adaptive.max (0 counting as 1)
/// while r.pt.adaptive is above 0.
[[nodiscard]] std::uint32_t PathTracerDispatchCount(const RendererSettings& settings);

/// Whether the camera changed: any of the four columns differs by exact
/// comparison; a NaN anywhere counts as a change.
[[nodiscard]] bool PathTracerCameraChanged(const glm::mat4& cached, const glm::mat4& current);

}  // namespace kavo::rhi
