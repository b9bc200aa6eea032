#pragma once

// Small pieces shared by the renderer's scene draw paths (immediate meshes,
// the static batch, debug lines, wireframes): what they bind, what they push,
// and the scene scope they record into.

#include <cstdint>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/scene/static_draw_batch.h"
// The scene passes and the families drawn with them record their image
// barriers through RecordImageTransition.
#include "engine/rhi/private/vulkan/commands/image_barrier.h"

namespace kavo::rhi {

class Renderer;
struct MeshSlot;

/// A slot that can be drawn on its own: both own buffers exist.
[[nodiscard]] bool HasOwnBuffers(const MeshSlot& slot);

/// What the batch reads of a slot.
[[nodiscard]] StaticDrawSlot DescribeSlot(const MeshSlot& slot);

/// The current frame slot's command buffer (recording during a begun frame).
[[nodiscard]] VkCommandBuffer CurrentCommandBuffer(const Renderer& renderer);

/// Bindless slot of the default (white) texture; 0 when it has none.
[[nodiscard]] std::uint32_t DefaultTextureSlot(const Renderer& renderer);

/// The push block every immediate scene draw starts from: identity model,
/// the colour, the default texture, the material overrides (metallic 0 and
/// roughness 0.5 when off), the lightmap slot and no emission.
[[nodiscard]] ScenePushConstants MakeScenePush(const Renderer& renderer, const glm::mat4& model,
                                               const glm::vec4& colour);

/// Binds sets 0..3 of the scene pipelines, each when present: the bindless set
/// (or the default texture's own set), the frame slot's scene set, the shadow
/// set and the environment (sky) set.
void BindSceneDescriptorSets(const Renderer& renderer, VkCommandBuffer cmd, VkPipelineLayout layout);

/// Binds a slot's own vertex buffer and 32-bit index buffer.
void BindOwnMeshBuffers(VkCommandBuffer cmd, const MeshSlot& slot);

/// Opens the scene scope over the render size on the frame's targets with
/// load and store (HDR or else the acquired swap-chain image, the normal
/// G-buffer and depth when present), with viewport and scissor set.
void BeginSceneScope(const Renderer& renderer, VkCommandBuffer cmd);

}  // namespace kavo::rhi
