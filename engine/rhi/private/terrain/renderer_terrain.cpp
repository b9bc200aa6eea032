// The renderer's terrain: DrawScene builds the test landscape and draws it
// from the renderer's texture table, frame targets and settings.

#include "engine/rhi/private/terrain/renderer_terrain.h"

#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/terrain/terrain_renderer.h"
#include "engine/rhi/private/virtual_texture/runtime_virtual_texture.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

// Wraps the renderer's texture functions so the terrain code needs no Renderer. The lambdas hold a
// reference to it, so the table must not outlive this call.
void BuildTerrainTestLandscape(Renderer& renderer) {
    const TerrainTextureTable textures{
        [&renderer](const TextureDesc& desc) -> std::optional<std::uint32_t> {
            const std::uint32_t id = renderer.CreateGPUTexture(desc);
            // The renderer reports failure with a reserved id; as an empty optional it cannot be
            // stored as a real texture.
            if (id == Renderer::kInvalidTextureId) {
                return std::nullopt;
            }
            return id;
        },
        [&renderer](std::uint32_t id) { renderer.ReleaseGPUTexture(id); }};
    renderer.terrain->BuildTestLandscape(*renderer.device, textures, renderer.settings.rvtSamplingEnabled,
                                         *renderer.rvt);
    renderer.settings.terrainTestBuilt = true;
}

void DrawTerrain(Renderer& renderer, const glm::mat4& model) {
    if (!renderer.IsFrameBegun()) {
        return;
    }
    TerrainDrawInputs inputs;
    inputs.hdr = HdrFrameTarget(renderer);
    inputs.normal = NormalFrameTarget(renderer);
    inputs.depth = DepthFrameTarget(renderer);
    const std::int32_t splat = renderer.terrain->SplatTexture();
    // Test the sign before the cast: -1 would become id 4294967295.
    if (splat >= 0) {
        inputs.splatSet = renderer.textureTable->SetOf(static_cast<std::uint32_t>(splat));
    }
    // Reached with no splat texture, or when its id has no descriptor set; the white texture then
    // fills set 0.
    if (inputs.splatSet == VK_NULL_HANDLE) {
        inputs.splatSet = renderer.textureTable->SetOf(renderer.textureTable->WhiteId());
    }
    inputs.sceneSet = renderer.vk->sceneSets[renderer.frameIndex];
    inputs.model = model;
    inputs.rvtSampling = renderer.settings.rvtSamplingEnabled;
    const FramePassContext frame = CurrentFramePass(renderer);
    // True means Draw ended the scene scope, so it is reopened for whatever is drawn next. On
    // false the scope is still open, and Vulkan forbids beginning a second one inside it.
    if (renderer.terrain->Draw(frame, *renderer.device, inputs, *renderer.rvt)) {
        BeginSceneScope(renderer, frame.commands);
    }
}

}  // namespace kavo::rhi
