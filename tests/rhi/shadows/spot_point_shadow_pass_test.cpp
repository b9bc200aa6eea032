// The spot and point shadow passes on lavapipe with the validation layer and
// its synchronization checks: every command they record is counted, and the
// atlases are read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <glm/geometric.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/mesh_data.h"
#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/shadows/shadow_atlas_layout.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/shadow_slots.h"
#include "tests/rhi/shadows/shadow_caster_fixture.h"
#include "tests/rhi/synchronization_validation.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

// What the passes recorded since the last Reset, command by command.
struct Recorded {
    int barriers = 0;
    int beginRendering = 0;
    int endRendering = 0;
    int bindPipeline = 0;
    int viewports = 0;
    int scissors = 0;
    int bindVertex = 0;
    int bindIndex = 0;
    int pushes = 0;
    int draws = 0;
    // One entry per rectangle, not per vkCmdClearAttachments call.
    std::vector<VkRect2D> clearedRects;
    // One entry per image barrier in recording order, so the list may be longer or shorter than
    // `barriers`, which counts calls.
    std::vector<VkImageLayout> barrierOldLayouts;
    std::vector<VkAttachmentLoadOp> depthLoadOps;  // of each rendering scope

    // Zero means that no wrapped command was recorded. The two layout and load-op lists are left
    // out because their entries come with a barrier or a rendering scope that is already counted.
    [[nodiscard]] int Total() const {
        return barriers + beginRendering + endRendering + bindPipeline + viewports + scissors + bindVertex +
               bindIndex + pushes + draws + static_cast<int>(clearedRects.size());
    }
};

// Global because Vulkan's command signatures have no user pointer through which a wrapper could
// reach the fixture. It is not synchronised, so the passes must record from one thread at a time.
Recorded g_recorded;

// Like the other wrappers, this counts and then forwards the call unchanged, so the GPU does the
// real work, the validation layer sees the real commands and the atlases can be read back. The
// signature and calling convention must match Vulkan's own, since it is stored as a function
// pointer.
VKAPI_ATTR void VKAPI_CALL CountBarrier(VkCommandBuffer cmd, VkPipelineStageFlags src, VkPipelineStageFlags dst,
                                        VkDependencyFlags flags, uint32_t memoryCount, const VkMemoryBarrier* memory,
                                        uint32_t bufferCount, const VkBufferMemoryBarrier* buffers,
                                        uint32_t imageCount, const VkImageMemoryBarrier* images) {
    ++g_recorded.barriers;
    for (uint32_t i = 0; i < imageCount; ++i) {
        g_recorded.barrierOldLayouts.push_back(images[i].oldLayout);
    }
    vkCmdPipelineBarrier(cmd, src, dst, flags, memoryCount, memory, bufferCount, buffers, imageCount, images);
}
VKAPI_ATTR void VKAPI_CALL CountBeginRendering(VkCommandBuffer cmd, const VkRenderingInfo* info) {
    ++g_recorded.beginRendering;
    // A rendering scope may have no depth attachment; such a scope adds to the count but not to
    // the load ops.
    if (info->pDepthAttachment != nullptr) {
        g_recorded.depthLoadOps.push_back(info->pDepthAttachment->loadOp);
    }
    vkCmdBeginRendering(cmd, info);
}
VKAPI_ATTR void VKAPI_CALL CountEndRendering(VkCommandBuffer cmd) {
    ++g_recorded.endRendering;
    vkCmdEndRendering(cmd);
}
VKAPI_ATTR void VKAPI_CALL CountBindPipeline(VkCommandBuffer cmd, VkPipelineBindPoint point, VkPipeline pipeline) {
    ++g_recorded.bindPipeline;
    vkCmdBindPipeline(cmd, point, pipeline);
}
VKAPI_ATTR void VKAPI_CALL CountViewport(VkCommandBuffer cmd, uint32_t first, uint32_t count, const VkViewport* v) {
    ++g_recorded.viewports;
    vkCmdSetViewport(cmd, first, count, v);
}
VKAPI_ATTR void VKAPI_CALL CountScissor(VkCommandBuffer cmd, uint32_t first, uint32_t count, const VkRect2D* r) {
    ++g_recorded.scissors;
    vkCmdSetScissor(cmd, first, count, r);
}
VKAPI_ATTR void VKAPI_CALL CountClear(VkCommandBuffer cmd, uint32_t count, const VkClearAttachment* attachments,
                                      uint32_t rectCount, const VkClearRect* rects) {
    // Keeps the 2D rectangle and drops the array layers, which is enough to tell one spot tile
    // from another.
    for (uint32_t i = 0; i < rectCount; ++i) {
        g_recorded.clearedRects.push_back(rects[i].rect);
    }
    vkCmdClearAttachments(cmd, count, attachments, rectCount, rects);
}
VKAPI_ATTR void VKAPI_CALL CountBindVertex(VkCommandBuffer cmd, uint32_t first, uint32_t count,
                                           const VkBuffer* buffers, const VkDeviceSize* offsets) {
    ++g_recorded.bindVertex;
    vkCmdBindVertexBuffers(cmd, first, count, buffers, offsets);
}
VKAPI_ATTR void VKAPI_CALL CountBindIndex(VkCommandBuffer cmd, VkBuffer buffer, VkDeviceSize offset,
                                          VkIndexType type) {
    ++g_recorded.bindIndex;
    vkCmdBindIndexBuffer(cmd, buffer, offset, type);
}
VKAPI_ATTR void VKAPI_CALL CountPush(VkCommandBuffer cmd, VkPipelineLayout layout, VkShaderStageFlags stages,
                                     uint32_t offset, uint32_t size, const void* values) {
    ++g_recorded.pushes;
    vkCmdPushConstants(cmd, layout, stages, offset, size, values);
}
VKAPI_ATTR void VKAPI_CALL CountDraw(VkCommandBuffer cmd, uint32_t indices, uint32_t instances, uint32_t first,
                                     int32_t vertexOffset, uint32_t firstInstance) {
    // Counts calls, not instances or indices, so the tests expect one draw per caster for each
    // tile or face.
    ++g_recorded.draws;
    vkCmdDrawIndexed(cmd, indices, instances, first, vertexOffset, firstInstance);
}

// Fills the table through which the shadow passes issue their commands. A further command in the
// passes would need a wrapper here and a term in Total(), or the tests that expect nothing
// recorded would not notice it.
ShadowPassCommands CountingCommands() {
    ShadowPassCommands c;
    c.pipelineBarrier = CountBarrier;
    c.beginRendering = CountBeginRendering;
    c.endRendering = CountEndRendering;
    c.bindPipeline = CountBindPipeline;
    c.setViewport = CountViewport;
    c.setScissor = CountScissor;
    c.clearAttachments = CountClear;
    c.bindVertexBuffers = CountBindVertex;
    c.bindIndexBuffer = CountBindIndex;
    c.pushConstants = CountPush;
    c.drawIndexed = CountDraw;
    return c;
}

// Vulkan's C structs have no operator==, hence the comparison field by field.
bool SameRect(const VkRect2D& a, const VkRect2D& b) {
    return a.offset.x == b.offset.x && a.offset.y == b.offset.y && a.extent.width == b.extent.width &&
           a.extent.height == b.extent.height;
}

// Takes the origin from the engine's own SpotTileOf, so the tests check which slot's tile was
// touched, not where the layout puts it.
VkRect2D TileRect(std::int32_t slot) {
    const SpotTileOrigin o = SpotTileOf(slot);
    return {{o.x, o.y}, {kSpotTileSize, kSpotTileSize}};
}

// Depth texels of one square region of a read-back D32 image.
std::vector<float> Region(const std::vector<std::uint8_t>& bytes, std::uint32_t imageWidth, const VkRect2D& rect) {
    std::vector<float> out(static_cast<std::size_t>(rect.extent.width) * rect.extent.height);
    for (std::uint32_t y = 0; y < rect.extent.height; ++y) {
        // Copies row by row because a region is narrower than its image. With an image 8 texels
        // wide and a region at (2, 1), the first row starts at byte 4 * (1 * 8 + 2) = 40. The rows
        // must be tightly packed, and memcpy avoids reading floats through a byte pointer.
        const std::size_t row = static_cast<std::size_t>(rect.offset.y) + y;
        std::memcpy(out.data() + static_cast<std::size_t>(y) * rect.extent.width,
                    bytes.data() + 4 * (row * imageWidth + static_cast<std::size_t>(rect.offset.x)),
                    4 * static_cast<std::size_t>(rect.extent.width));
    }
    return out;
}

// Texels where the shadow caster wrote something nearer than the clear value.
std::size_t Covered(const std::vector<float>& depths) {
    // The comparison is strict: a texel still at exactly 1.0 counts as untouched.
    return static_cast<std::size_t>(std::count_if(depths.begin(), depths.end(), [](float d) { return d < 1.0f; }));
}

// The target must differ from the position, because normalising a zero vector gives NaN.
SpotLightEntry CastingSpot(glm::vec3 position, glm::vec3 target) {
    SpotLightEntry light;
    light.position = position;
    light.direction = glm::normalize(target - position);
    light.innerConeAngle = 25.0f;
    light.outerConeAngle = 42.0f;
    light.range = 50.0f;
    light.castShadows = true;
    return light;
}

PointLightEntry CastingPoint(glm::vec3 position, bool casts = true) {
    PointLightEntry light;
    light.position = position;
    light.color = glm::vec3(1.0f);
    light.intensity = 10.0f;
    // The point test turns stored depths back into distances with this same radius; change both
    // together.
    light.radius = 20.0f;
    light.castShadows = casts;
    return light;
}

// Puts the counting wrappers between the real passes and Vulkan. Tests set the renderer's lights,
// call Frame() and compare the returned counts, then read an atlas back to see what the draws left
// there.
class SpotPointShadowPassTest : public ShadowCasterMeshTest {
protected:
    void SetUp() override {
        KeepValidationLayerMapped();
        // Must be set before the base SetUp, which brings up the device; the assertion below
        // confirms that the request took effect.
        synchronizationValidation = true;
        ShadowCasterMeshTest::SetUp();
        // Assertions that fail in the base SetUp do not stop this function, and everything below
        // needs a working renderer.
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(renderer.device->IsSynchronizationValidationOn());
        renderer.settings.shadowMapResolution = 256;
        ASSERT_TRUE(renderer.shadows->CreatePipelines(MakeFramePassSetup(renderer)));
        ASSERT_TRUE(renderer.CreateShadowMaps());
        // Replaces the command table before any test calls Frame(), so the first frame is counted
        // in full.
        renderer.shadows->Commands() = CountingCommands();
    }

    /// One frame of both passes; what they recorded.
    Recorded Frame() {
        // Clears the counters first and returns a copy, so a result stays valid after later
        // frames. Both passes add to the same counters; a test that wants one pass's numbers gives
        // lights to that pass alone.
        g_recorded = Recorded{};
        RunFrame([&] {
            renderer.shadows->BeginFrame();
            renderer.RenderSpotShadowPass(world);
            renderer.RenderPointShadowPass(world);
        });
        return g_recorded;
    }

    std::vector<std::uint8_t> ReadSpotAtlas() {
        // The layout named here is the one the pass must leave the atlas in, and the one its next
        // run names as the old layout. Four bytes per texel match the 32-bit depth that Region
        // reads.
        return ReadImage(renderer.shadows->SpotAtlas().image, VK_IMAGE_ASPECT_DEPTH_BIT,
                         VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, {kSpotAtlasSize, kSpotAtlasSize, 1}, 4);
    }
    // Reads one array layer. The layers hold six faces per light slot, so slot 2, face 3 is layer
    // 2 * 6 + 3 = 15.
    std::vector<float> ReadPointFace(std::uint32_t layer) {
        const std::vector<std::uint8_t> bytes =
            ReadImage(renderer.shadows->PointAtlas().image, VK_IMAGE_ASPECT_DEPTH_BIT,
                      VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, {kPointAtlasSize, kPointAtlasSize, 1}, 4, layer);
        return Region(bytes, kPointAtlasSize, {{0, 0}, {kPointAtlasSize, kPointAtlasSize}});
    }
};

TEST_F(SpotPointShadowPassTest, SpotTilesAreDrawnOnceAndKeptUntilTheirKeyChanges) {
    AddEntity(1, glm::vec3(0.0f), glm::vec3(40.0f, 1.0f, 40.0f));     // ground
    AddEntity(0, glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(2.0f));       // cube
    constexpr int kCasters = 2;
    renderer.spotLights = {CastingSpot({3, 7, 3}, {0, 0, 0}), CastingSpot({-4, 6, 0}, {0, 0, 0}),
                           CastingSpot({0, 8, -4}, {0, 0, 0})};
    // From here the list index and the tile differ: entries 0, 2 and 3 cast and take tiles 0, 1
    // and 2, while entry 1 takes none.
    renderer.spotLights.insert(renderer.spotLights.begin() + 1, SpotLightEntry{});  // casts nothing, no tile

    // Creation gave the atlas its read layout but no contents: the first
    // pass clears all of it as it begins, and draws each light's tile.
    EXPECT_FALSE(renderer.shadows->SpotAtlasCleared());
    Recorded first = Frame();
    // One barrier makes the atlas a depth attachment and one ends that use. The old layout
    // UNDEFINED lets the driver discard the contents, which is fine only because the whole atlas
    // is cleared.
    EXPECT_EQ(first.barriers, 2);
    EXPECT_EQ(first.barrierOldLayouts, (std::vector<VkImageLayout>{VK_IMAGE_LAYOUT_UNDEFINED,
                                                                   VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL}));
    // All tiles share one rendering scope; the three viewports counted below select them in turn.
    EXPECT_EQ(first.beginRendering, 1);
    EXPECT_EQ(first.endRendering, 1);
    EXPECT_EQ(first.depthLoadOps, (std::vector<VkAttachmentLoadOp>{VK_ATTACHMENT_LOAD_OP_CLEAR}));
    EXPECT_TRUE(first.clearedRects.empty());
    // Three casting lights times two casters gives 6 draws.
    EXPECT_EQ(first.draws, 3 * kCasters);
    EXPECT_TRUE(renderer.shadows->SpotAtlasCleared());
    EXPECT_EQ(first.viewports, 3);
    const std::vector<std::uint8_t> drawn = ReadSpotAtlas();
    for (std::int32_t s = 0; s < 3; ++s) {
        EXPECT_GT(Covered(Region(drawn, kSpotAtlasSize, TileRect(s))), 10000u) << "tile " << s;
    }
    EXPECT_EQ(Covered(Region(drawn, kSpotAtlasSize, TileRect(3))), 0u) << "a tile without a light stays clear";

    // The same lights, then a new colour and intensity: nothing at all.
    EXPECT_EQ(Frame().Total(), 0);
    renderer.spotLights[2].color = glm::vec3(0.2f, 0.4f, 1.0f);
    renderer.spotLights[2].intensity = 30.0f;
    // Colour and intensity do not change what a light sees, so they must not make its depth tile
    // stale.
    EXPECT_EQ(Frame().Total(), 0);

    // A new range redraws that light's tile only; the others are kept as they were.
    renderer.spotLights[2].range = 30.0f;
    Recorded ranged = Frame();
    EXPECT_EQ(ranged.barriers, 2);
    EXPECT_EQ(ranged.barrierOldLayouts,
              (std::vector<VkImageLayout>{VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                                          VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL}));
    // Loading keeps the other tiles' depths. Clearing on load here would wipe tiles that are not
    // drawn again, so the stale tile is cleared by rectangle instead.
    EXPECT_EQ(ranged.depthLoadOps, (std::vector<VkAttachmentLoadOp>{VK_ATTACHMENT_LOAD_OP_LOAD}));
    ASSERT_EQ(ranged.clearedRects.size(), 1u);
    // Entry 2 of the light list owns tile 1, because the entry before it casts nothing.
    EXPECT_TRUE(SameRect(ranged.clearedRects[0], TileRect(1)));
    EXPECT_EQ(ranged.draws, kCasters);
    const std::vector<std::uint8_t> redrawn = ReadSpotAtlas();
    // Exact equality is right for the kept tiles: no command may have written to them.
    EXPECT_EQ(Region(redrawn, kSpotAtlasSize, TileRect(0)), Region(drawn, kSpotAtlasSize, TileRect(0)));
    EXPECT_EQ(Region(redrawn, kSpotAtlasSize, TileRect(2)), Region(drawn, kSpotAtlasSize, TileRect(2)));
    // The geometry is the same, so the difference comes from the range alone, which changes the
    // depths stored for the same surfaces.
    EXPECT_NE(Region(redrawn, kSpotAtlasSize, TileRect(1)), Region(drawn, kSpotAtlasSize, TileRect(1)));
    EXPECT_GT(Covered(Region(redrawn, kSpotAtlasSize, TileRect(1))), 10000u);
    EXPECT_EQ(Frame().Total(), 0);

    // Removing the first light moves the other two down a slot: both tiles
    // are drawn again, each now holding the light that took it.
    renderer.spotLights.erase(renderer.spotLights.begin());
    Recorded shifted = Frame();
    // The light left at the front casts nothing, so the two casters now take tiles 0 and 1. Tile 2
    // has lost its light and is neither cleared nor drawn.
    ASSERT_EQ(shifted.clearedRects.size(), 2u);
    EXPECT_TRUE(SameRect(shifted.clearedRects[0], TileRect(0)));
    EXPECT_TRUE(SameRect(shifted.clearedRects[1], TileRect(1)));
    EXPECT_EQ(shifted.draws, 2 * kCasters);
    const std::vector<std::uint8_t> moved = ReadSpotAtlas();
    // The same light with the same range, before and after its move from tile 1 to tile 0.
    const std::vector<float> before = Region(redrawn, kSpotAtlasSize, TileRect(1));
    const std::vector<float> after = Region(moved, kSpotAtlasSize, TileRect(0));
    std::size_t differing = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        // Drawing at another viewport offset may round differently along edges, so the tiles are
        // compared with a tolerance, and fewer than one texel in 200 may exceed it.
        differing += std::abs(before[i] - after[i]) > 1e-5f ? 1u : 0u;
    }
    EXPECT_LT(differing, before.size() / 200) << "slot 0 now holds what slot 1 held";
    EXPECT_EQ(Frame().Total(), 0);
}

TEST_F(SpotPointShadowPassTest, NothingToCastRecordsNothing) {
    // A caster is present, so the empty recording is due to the lights and not to an empty world.
    AddEntity(0, glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(2.0f));
    struct Case {
        const char* name;
        std::vector<SpotLightEntry> spots;
        std::vector<PointLightEntry> points;
    };
    const Case cases[] = {
        {"no lights", {}, {}},
        {"lights that cast nothing", {SpotLightEntry{}}, {CastingPoint({0, 3, 0}, false)}},
    };
    for (const Case& c : cases) {
        renderer.spotLights = c.spots;
        renderer.pointLights = c.points;
        // With nothing to cast, even the first frame's clear of the whole atlas is put off.
        EXPECT_EQ(Frame().Total(), 0) << c.name;
    }
    // Nothing ever drew or cleared the atlas: the first spot pass will.
    EXPECT_FALSE(renderer.shadows->SpotAtlasCleared());
    EXPECT_EQ(renderer.shadows->SpotTileHashes(), (std::array<std::uint64_t, 16>{}));
}

TEST_F(SpotPointShadowPassTest, PointCubesAreRedrawnEveryFrameForFourLights) {
    AddEntity(0, glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(2.0f));
    // Each of the six faces draws this caster, including those that cannot see it, which is why 24
    // draws are expected below although four faces end up covered.
    constexpr int kCasters = 1;
    // A light that casts nothing comes first; the fifth caster finds no cube.
    renderer.pointLights = {CastingPoint({9, 9, 9}, false), CastingPoint({0, 1, 4}), CastingPoint({4, 1, 0}),
                            CastingPoint({0, 5, 0}),        CastingPoint({0, 1, -4}), CastingPoint({-4, 1, 0})};
    // The second frame changes nothing in the scene and must still record the same commands,
    // unlike the spot tiles, which are kept.
    for (int frame = 0; frame < 2; ++frame) {
        const Recorded r = Frame();
        EXPECT_EQ(r.barriers, 2) << frame;
        // UNDEFINED in the second frame as well: the old depths are never carried over, since each
        // face in use is drawn again.
        EXPECT_EQ(r.barrierOldLayouts,
                  (std::vector<VkImageLayout>{VK_IMAGE_LAYOUT_UNDEFINED,
                                              VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL}));
        // Four lights times six faces, each face in a rendering scope of its own.
        EXPECT_EQ(r.beginRendering, 24) << frame;
        EXPECT_EQ(r.endRendering, 24) << frame;
        EXPECT_EQ(r.draws, 24 * kCasters) << frame;
        EXPECT_TRUE(r.clearedRects.empty());
    }
    // Each slotted light sees the cube down the face that looks at it, and
    // only there: slot 0 (at +z of the cube) down -Z, slot 1 (at +x) down -X,
    // slot 2 (above) down -Y, slot 3 (at -z) down +Z.
    struct Expect {
        std::uint32_t slot;
        // Vulkan's cube face order: +X, -X, +Y, -Y, +Z, -Z as 0 to 5.
        std::uint32_t face;
        // The cube is centred on (0, 1, 0) with edge 2, and each light is 4 units from that centre
        // along one axis: 4 - 1 = 3.
        float nearest;  // distance from the light to the cube's near side, along the face's axis
    };
    for (const Expect& e : {Expect{0, 5, 3.0f}, Expect{1, 1, 3.0f}, Expect{2, 3, 3.0f}, Expect{3, 4, 3.0f}}) {
        for (std::uint32_t f = 0; f < 6; ++f) {
            const std::vector<float> depths = ReadPointFace(e.slot * 6 + f);
            if (f != e.face) {
                // Seen from 3 units away the near side reaches only 1 unit off the axis, well
                // inside a 90 degree face, so nothing spills into the neighbouring faces.
                EXPECT_EQ(Covered(depths), 0u) << "slot " << e.slot << " face " << f;
                continue;
            }
            EXPECT_GT(Covered(depths), 1000u) << "slot " << e.slot;
            // The cube faces the light squarely: the centre texel holds the
            // cube's near or far side (the pipeline culls one of them).
            const float stored = depths[static_cast<std::size_t>(kPointAtlasSize / 2) * kPointAtlasSize +
                                        kPointAtlasSize / 2];
            // The radius CastingPoint gives its lights, used here as the far plane.
            const float radius = 20.0f;
            // Inverts a perspective depth of 0 to 1 with near plane 0.1 and far plane 20. A
            // surface at distance 3 is stored as 20 * 2.9 / (3 * 19.9) = 0.9715, and 0.1 * 20 /
            // (20 - 0.9715 * 19.9) gives 3 again.
            const float linear = 0.1f * radius / (radius - stored * (radius - 0.1f));
            // The far side lies one edge length, 2 units, behind the near one, so either 3 or 5 is
            // accepted.
            EXPECT_TRUE(std::abs(linear - e.nearest) < 0.01f || std::abs(linear - (e.nearest + 2.0f)) < 0.01f)
                << "slot " << e.slot << ": " << linear;
        }
    }
}

}  // namespace
}  // namespace kavo::test
