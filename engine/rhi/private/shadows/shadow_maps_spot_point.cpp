// Spot and point light shadows: the spot atlas's cached tiles and the point
// atlas's cubes redrawn every frame, both drawn from the frame's one walk of
// the casters that these passes share with the cascade pass.

#include <array>
#include <cstdint>

#include "engine/core/ecs/world.h"
#include "engine/rhi/private/shadows/shadow_atlas_layout.h"
#include "engine/rhi/private/shadows/shadow_casters.h"
#include "engine/rhi/private/shadows/shadow_maps.h"
#include "engine/rhi/private/shadows/spot_shadow_cache.h"
#include "engine/rhi/private/vulkan/commands/depth_only_rendering.h"
#include "engine/rhi/private/vulkan/commands/render_graph.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/shadow_slots.h"

namespace kavo::rhi {
namespace {

using vulkan::RenderGraph;
using vulkan::RGAccess;

// A render graph whose barriers go through the pass's command table.
RenderGraph MakeGraph(const ShadowPassCommands& commands) {
    // The entry point is copied into the callback, so the graph holds no reference to the command
    // table. Dependency flags and buffer barriers are fixed at none; the memory barrier count is 1
    // or 0, with a null pointer for 0.
    return RenderGraph([pipelineBarrier = commands.pipelineBarrier](VkCommandBuffer cmd, const vulkan::RGBarrier& b) {
        pipelineBarrier(cmd, b.srcStages, b.dstStages, 0, b.hasMemoryBarrier ? 1u : 0u,
                        b.hasMemoryBarrier ? &b.memoryBarrier : nullptr, 0, nullptr,
                        static_cast<std::uint32_t>(b.imageBarriers.size()), b.imageBarriers.data());
    });
}

// One transition of a whole depth atlas, recorded as a pass of its own graph.
void TransitionAtlas(const ShadowPassCommands& commands, VkCommandBuffer cmd, const char* atlasName,
                     const char* passName, VkImage image, VkImageLayout fromLayout, RGAccess fromAccess,
                     RGAccess toAccess) {
    RenderGraph graph = MakeGraph(commands);
    // The import states the layout and access the atlas has now, and the pass states the access
    // wanted next. A wrong starting layout would make the barrier describe a state the image is
    // not in.
    const std::uint32_t id = graph.ImportImage(atlasName, image, VK_IMAGE_ASPECT_DEPTH_BIT, fromLayout, fromAccess);
    graph.AddPass(passName, {{id, toAccess}}, {});
    graph.Execute(cmd);
}

// Both are set to the same rectangle, so depth drawn for one tile stays off the neighbouring
// tiles. Depth maps to the full 0..1 range.
void SetViewportAndScissor(const ShadowPassCommands& commands, VkCommandBuffer cmd, const VkRect2D& rect) {
    const VkViewport viewport{static_cast<float>(rect.offset.x),     static_cast<float>(rect.offset.y),
                              static_cast<float>(rect.extent.width), static_cast<float>(rect.extent.height),
                              0.0f,                                  1.0f};
    commands.setViewport(cmd, 0, 1, &viewport);
    commands.setScissor(cmd, 0, 1, &rect);
}

}  // namespace

// Compares the lights with the tile keys, collects casters only if some tile changed, then redraws
// the dirty tiles inside a single rendering of the whole atlas. If anything was recorded, the
// atlas ends in its sampled layout.
void ShadowMaps::RecordSpotShadows(const FramePassContext& frame, core::World& world,
                                   const std::vector<SpotLightEntry>& spotLights, const CasterLodView& lod) {
    const OwnedImage& atlas = m_spotAtlas;
    if (!m_pipeline || atlas.image == VK_NULL_HANDLE || atlas.view == VK_NULL_HANDLE || spotLights.empty()) {
        return;
    }
    if (frame.commands == VK_NULL_HANDLE) {
        return;
    }
    // Cached tiles cost nothing: without a dirty slot not a single command
    // (nor a barrier) is recorded and the atlas stays in its sampled layout.
    const bool loaded = m_spotAtlasCleared;
    // This call also stores the new keys, so a tile reported here counts as up to date next frame.
    // That is why the checks that can abandon the pass come before it. A change to the light in
    // slot 1 alone gives dirty = 1 << 1 = 2.
    const std::uint32_t dirty = UpdateSpotTileKeys(spotLights, loaded, m_spotTileKeys);
    if (dirty == 0) {
        return;
    }
    std::vector<std::int32_t>& slots = m_slotScratch;
    // One entry per light, negative for a light without a tile. The order must match the slots
    // counted in UpdateSpotTileKeys, or the dirty bits would name other lights' tiles. The scratch
    // vector is shared with RecordPointShadows, which overwrites it.
    AssignSpotShadowSlots(spotLights, slots);
    CollectCasters(world, lod);

    const ShadowPassCommands& commands = m_commands;
    const VkCommandBuffer cmd = frame.commands;
    const auto* pipeline = static_cast<const vulkan::VulkanPipelineBase*>(m_pipeline.get());
    TransitionAtlas(commands, cmd, "spotShadow.atlas", "spotShadow.transitionToWrite", atlas.image,
                    loaded ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED,
                    loaded ? RGAccess::FragmentDepthSampled : RGAccess::None, RGAccess::DepthAttachmentWrite);

    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depth.imageView = atlas.view;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    // On the first draw the clear covers the render area, which is the whole atlas, so tiles
    // without a light also hold the far depth 1.0. Later draws must load, or the cached tiles
    // would be lost.
    depth.loadOp = loaded ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_CLEAR;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    depth.clearValue.depthStencil = {1.0f, 0};
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {kSpotAtlasSize, kSpotAtlasSize}};
    rendering.layerCount = 1;
    rendering.pDepthAttachment = &depth;
    commands.beginRendering(cmd, &rendering);
    commands.bindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
    // Slots follow list order, so walking the lights visits the tiles in slot
    // order, each light once.
    for (std::size_t i = 0; i < spotLights.size(); ++i) {
        const std::int32_t slot = slots[i];
        // The negative test comes first because shifting by a negative count is undefined. With
        // dirty = 5 (bits 0 and 2), slot 1 gives 5 & 2 = 0 and its tile keeps its contents.
        if (slot < 0 || (dirty & (1u << slot)) == 0) {
            continue;
        }
        const SpotTileOrigin origin = SpotTileOf(slot);
        const VkRect2D tile{{origin.x, origin.y}, {kSpotTileSize, kSpotTileSize}};
        SetViewportAndScissor(commands, cmd, tile);
        if (loaded) {
            // Only this tile starts over; the cached tiles around it are kept.
            VkClearAttachment clear{};
            clear.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
            clear.clearValue.depthStencil = {1.0f, 0};
            // The clear is bounded by this rectangle, not by the scissor set above, so the tile
            // has to be named again.
            const VkClearRect rect{tile, 0, 1};
            commands.clearAttachments(cmd, 1, &clear, 1, &rect);
        }
        RecordShadowCasters(commands, cmd, pipeline->GetLayout(), ComputeSpotShadowMatrix(spotLights[i]), m_casters);
    }
    commands.endRendering(cmd);

    TransitionAtlas(commands, cmd, "spotShadow.atlas", "spotShadow.transitionToSampled", atlas.image,
                    VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, RGAccess::DepthAttachmentWrite,
                    RGAccess::FragmentDepthSampled);
    // From here on the next call starts from the read-only layout, loads instead of clearing and
    // goes by the stored keys.
    m_spotAtlasCleared = true;
}

// There is no key check here: a light with a slot has its faces drawn again. Each face is a
// separate view with a rendering of its own, which is why the guard below does not ask for
// atlas.view.
void ShadowMaps::RecordPointShadows(const FramePassContext& frame, core::World& world,
                                    const std::vector<PointLightEntry>& pointLights, const CasterLodView& lod) {
    const OwnedImage& atlas = m_pointAtlas;
    if (!m_pipeline || atlas.image == VK_NULL_HANDLE || pointLights.empty()) {
        return;
    }
    if (frame.commands == VK_NULL_HANDLE) {
        return;
    }
    std::vector<std::int32_t>& slots = m_slotScratch;
    AssignPointShadowSlots(pointLights, slots);
    bool anySlot = false;
    for (const std::int32_t slot : slots) {
        anySlot = anySlot || slot >= 0;
    }
    // When no light got a slot, the pass ends before the caster walk and the barriers, so the
    // atlas keeps its layout.
    if (!anySlot) {
        return;
    }
    CollectCasters(world, lod);

    const ShadowPassCommands& commands = m_commands;
    const VkCommandBuffer cmd = frame.commands;
    const auto* pipeline = static_cast<const vulkan::VulkanPipelineBase*>(m_pipeline.get());
    // Every cube is drawn anew, so the old contents are not kept. The last
    // frame's scene pass sampled the atlas: its reads are ordered before the
    // layout change.
    TransitionAtlas(commands, cmd, "pointShadow.atlas", "pointShadow.transitionToWrite", atlas.image,
                    VK_IMAGE_LAYOUT_UNDEFINED, RGAccess::FragmentDepthSampled, RGAccess::DepthAttachmentWrite);
    const VkRect2D face{{0, 0}, {kPointAtlasSize, kPointAtlasSize}};
    for (std::size_t i = 0; i < pointLights.size(); ++i) {
        const std::int32_t slot = slots[i];
        if (slot < 0) {
            continue;
        }
        const std::array<glm::mat4, kPointShadowFaces> matrices = ComputePointShadowMatrices(pointLights[i]);
        for (std::size_t f = 0; f < kPointShadowFaces; ++f) {
            // The views lie cube by cube: with six faces, slot 2 and face 3 give index 2 * 6 + 3 =
            // 15.
            const VkImageView view = m_pointFaceViews[static_cast<std::size_t>(slot) * kPointShadowFaces + f];
            if (view == VK_NULL_HANDLE) {
                continue;
            }
            BeginDepthOnlyRendering(cmd, view, face.extent, commands.beginRendering);
            commands.bindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
            SetViewportAndScissor(commands, cmd, face);
            RecordShadowCasters(commands, cmd, pipeline->GetLayout(), matrices[f], m_casters);
            commands.endRendering(cmd);
        }
    }
    TransitionAtlas(commands, cmd, "pointShadow.atlas", "pointShadow.transitionToSampled", atlas.image,
                    VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, RGAccess::DepthAttachmentWrite,
                    RGAccess::FragmentDepthSampled);
}

}  // namespace kavo::rhi
