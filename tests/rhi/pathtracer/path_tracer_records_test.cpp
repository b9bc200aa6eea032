// The path tracer's GPU records byte by byte, and the host rules of its
// frame: how many dispatches run and what counts as a camera change.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include <glm/ext/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "engine/rhi/private/pathtracer/path_tracer_records.h"

namespace kavo::test {
namespace {

using rhi::PTLightBuffer;
using rhi::PTPushData;

float FloatAt(const void* base, std::size_t offset) {
    float value = 0.0f;
    std::memcpy(&value, static_cast<const std::uint8_t*>(base) + offset, sizeof(value));
    return value;
}

std::int32_t IntAt(const void* base, std::size_t offset) {
    std::int32_t value = 0;
    std::memcpy(&value, static_cast<const std::uint8_t*>(base) + offset, sizeof(value));
    return value;
}

// Every field of the push block gets its own value; each row names a byte
// offset and the float the shader reads there.
TEST(PathTracerPushData, GoldenOffsets) {
    rhi::RendererSettings settings;
    settings.ptAccumulatedFrames = 7;
    settings.ptSssG = 0.25f;
    settings.ptBounces = 5;
    settings.ptSunSize = 60.0f;  // unclamped here: cos(60 deg) = 0.5
    settings.ptEnvImportance = true;
    settings.ptDofAperture = 0.125f;
    settings.ptDofFocus = 3.5f;
    settings.ptDofBlades = 6;
    settings.ptMotionBlur = {1.5f, -2.5f, 3.25f};
    settings.ptFog = 0.0625f;
    settings.ptFogG = -0.5f;
    settings.ptFogColor = {0.2f, 0.4f, 0.6f};
    settings.ptFogHeight = 0.75f;
    settings.ptFogAlbedo = 0.875f;
    settings.ptAdaptive = 2.5f;
    settings.ptThinGlass = true;
    rhi::PTFrameInputs inputs;
    // A translation, so the inverse is exact: columns 0..2 identity, column 3 the negated offset.
    inputs.viewProj = glm::translate(glm::mat4(1.0f), glm::vec3(11.0f, 12.0f, 13.0f));
    inputs.cameraPosition = {21.0f, 22.0f, 23.0f};
    inputs.sunDirection = {0.0f, 3.0f, 4.0f};  // length 5
    inputs.sunColor = {0.9f, 0.8f, 0.7f};
    inputs.sunIntensity = 4.5f;
    inputs.maxDispersion = 0.03f;
    inputs.envCdfReady = true;
    const PTPushData push = rhi::MakePTPushData(settings, inputs);
    static_assert(sizeof(PTPushData) == 240);

    struct Row {
        std::size_t offset;
        float value;
    };
    const Row rows[] = {
        {0, 1.0f},      {20, 1.0f},     {40, 1.0f},     {60, 1.0f},     {48, -11.0f},   {52, -12.0f},
        {56, -13.0f},   {64, 21.0f},    {68, 22.0f},    {72, 23.0f},    {76, 7.0f},     {80, 0.0f},
        {84, 0.6f},     {88, 0.8f},     {92, 0.25f},    {96, 0.9f},     {100, 0.8f},    {104, 0.7f},
        {108, 4.5f},    {112, 5.0f},    {116, 10000.0f}, {124, 1.0f},   {128, 0.03f},   {132, 0.125f},
        {136, 3.5f},    {140, 6.0f},    {144, 1.5f},    {148, -2.5f},   {152, 3.25f},   {156, 0.0625f},
        {160, -0.5f},   {164, 0.2f},    {168, 0.4f},    {172, 0.6f},    {176, 0.75f},   {180, 0.875f},
        {184, 0.0f},    {188, 0.0f},    {192, 2.5f},    {196, 0.0f},    {200, 0.0f},    {204, 0.0f},
        {208, 1.0f},    {212, 0.0f},    {216, 0.0f},    {220, 0.0f},    {224, 0.0f},    {228, 0.0f},
        {232, 0.0f},    {236, 0.0f},
    };
    for (const Row& row : rows) {
        EXPECT_NEAR(FloatAt(&push, row.offset), row.value, 1e-6f) << "offset " << row.offset;
    }
    EXPECT_NEAR(FloatAt(&push, 120), 0.5f, 1e-6f);  // cos of the half-angle in degrees

    // Environment sampling needs the toggle and a ready CDF.
    inputs.envCdfReady = false;
    EXPECT_EQ(rhi::MakePTPushData(settings, inputs).params.w, 0.0f);
    inputs.envCdfReady = true;
    settings.ptEnvImportance = false;
    EXPECT_EQ(rhi::MakePTPushData(settings, inputs).params.w, 0.0f);
}

// meta at 0, eight area lights from 16, eight point lights from 400; slots
// past the counts stay zero whatever the tables hold there.
TEST(PathTracerLightBuffer, LayoutAndZerosBeyondTheCounts) {
    static_assert(sizeof(PTLightBuffer) == 912);
    static_assert(offsetof(PTLightBuffer, areas) == 16);
    static_assert(offsetof(PTLightBuffer, lights) == 400);
    static_assert(rhi::kPTEmissiveBufferBytes == 16 + 256 * 80);
    rhi::RendererSettings settings;
    settings.ptAreaLightVisible = true;
    rhi::PTLightTables tables;
    for (std::size_t i = 0; i < PTLightBuffer::kMaxLights; ++i) {
        tables.points[i].posInt = {1.0f + i, 2.0f, 3.0f, 10.0f + i};
        tables.areas[i].a0 = {4.0f, 5.0f + i, 6.0f, 20.0f + i};
    }
    tables.pointCount = 2;
    tables.areaCount = 3;
    const PTLightBuffer buffer = rhi::MakePTLightBuffer(settings, tables);
    EXPECT_EQ(IntAt(&buffer, 0), 2);
    EXPECT_EQ(IntAt(&buffer, 4), 1);
    EXPECT_EQ(IntAt(&buffer, 8), 0);
    EXPECT_EQ(IntAt(&buffer, 12), 3);
    EXPECT_EQ(FloatAt(&buffer, 16 + 2 * 48 + 12), 22.0f);   // third area light's intensity
    EXPECT_EQ(FloatAt(&buffer, 16 + 3 * 48 + 12), 0.0f);    // past the count
    EXPECT_EQ(FloatAt(&buffer, 400 + 1 * 64 + 0), 2.0f);    // second point light's x
    EXPECT_EQ(FloatAt(&buffer, 400 + 1 * 64 + 12), 11.0f);  // and intensity
    for (std::size_t offset = 400 + 2 * 64; offset < 912; offset += 4) {
        ASSERT_EQ(IntAt(&buffer, offset), 0) << offset;
    }

    // Counts outside 0..8 are clamped, so the shader never reads past the tables.
    tables.pointCount = 12;
    tables.areaCount = -1;
    const PTLightBuffer clamped = rhi::MakePTLightBuffer(settings, tables);
    EXPECT_EQ(clamped.meta[0], 8);
    EXPECT_EQ(clamped.meta[3], 0);
}

TEST(PathTracerEmissiveHeader, CountOnlyWhileMeshLightsAreOn) {
    rhi::RendererSettings settings;
    rhi::EmissiveTriangleList list;
    list.count = 5;
    list.totalArea = 2.5f;
    settings.ptMeshLightMis = true;
    settings.ptMeshLightPattern = 1;
    auto header = rhi::MakePTEmissiveHeader(settings, list);
    EXPECT_EQ(header[0], 0);
    EXPECT_EQ(header[1], 1);
    EXPECT_EQ(FloatAt(header.data(), 8), 2.5f);
    EXPECT_EQ(header[3], 1);
    settings.ptMeshLight = true;
    header = rhi::MakePTEmissiveHeader(settings, list);
    EXPECT_EQ(header[0], 5);
}

TEST(PathTracerFrame, DispatchCount) {
    struct Case {
        float adaptive;
        std::uint32_t max;
        std::uint32_t dispatches;
    };
    const Case cases[] = {
        {0.0f, 4, 1}, {0.0f, 0, 1}, {1.0f, 0, 1}, {1.0f, 1, 1}, {1.0f, 4, 4}, {0.5f, 16, 16},
        {std::numeric_limits<float>::quiet_NaN(), 4, 1},
    };
    for (const Case& c : cases) {
        rhi::RendererSettings settings;
        settings.ptAdaptive = c.adaptive;
        settings.ptAdaptiveMax = c.max;
        EXPECT_EQ(rhi::PathTracerDispatchCount(settings), c.dispatches) << c.adaptive << " max " << c.max;
    }
}

TEST(PathTracerFrame, CameraChangeIsExactAndNaNAlwaysCounts) {
    const glm::mat4 camera = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_FALSE(rhi::PathTracerCameraChanged(camera, camera));
    for (int column = 0; column < 4; ++column) {
        glm::mat4 moved = camera;
        moved[column][column % 3] = std::nextafter(moved[column][column % 3], 100.0f);
        EXPECT_TRUE(rhi::PathTracerCameraChanged(camera, moved)) << column;
    }
    glm::mat4 withNaN = camera;
    withNaN[2][1] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(rhi::PathTracerCameraChanged(camera, withNaN));
    EXPECT_TRUE(rhi::PathTracerCameraChanged(withNaN, withNaN));  // stays "changed" while the NaN lasts
}

}  // namespace
}  // namespace kavo::test
