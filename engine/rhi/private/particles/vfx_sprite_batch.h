#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/rhi/particles/cpu_particle.h"
#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/particles/sprite_vertex.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"
#include "engine/rhi/rhi_pipeline.h"
#include "engine/rhi/vfx_sprite_draw.h"

namespace kavo::rhi {

/// The sprites of the VFX instances: camera-facing quads blended additively
/// into the open scene rendering, one draw per instance. Owns the particle
/// pipeline with its shader modules and the vertex buffer (host-visible, kept
/// mapped, one 65,536-vertex region per frame slot), and the frame's use of
/// it: how much of the slot's region is taken and the draws recorded so far.
/// Made once at start-up; without it VFX draws no sprites while meshes, lines
/// and lights still work.
class VfxSpriteBatch {
public:
    /// One instance's sprites: its range of the current frame slot's region,
    /// filled emitter by emitter before the instance's one draw.
    class InstanceSprites {
    public:
        /// Appends six vertices for each live particle that still fits;
        /// nothing when the instance draws no sprites.
        void Write(std::span<const CPUParticle> particles) {
            if (m_out != nullptr) {
                m_count += WriteSpriteVertices(particles, m_out + m_count, m_capacity - m_count);
            }
        }
        /// The vertices written so far.
        [[nodiscard]] std::uint32_t Count() const { return m_count; }

    private:
        friend class VfxSpriteBatch;
        SpriteVertex* m_out = nullptr;  // the range's first vertex in the mapping; null without sprites
        std::uint32_t m_first = 0;      // counted from the start of the buffer
        std::uint32_t m_capacity = 0;
        std::uint32_t m_count = 0;
    };

    VfxSpriteBatch();
    ~VfxSpriteBatch();
    VfxSpriteBatch(const VfxSpriteBatch&) = delete;
    VfxSpriteBatch& operator=(const VfxSpriteBatch&) = delete;

    /// Releases any earlier batch, then makes the shaders, the pipeline and
    /// the mapped vertex buffer with one region for each of the renderer's
    /// frame slots, and logs "Particle pipeline created". False,
    /// with a warning, when the shaders or the pipeline cannot be made. A
    /// buffer that cannot be made or mapped is dropped silently: the batch
    /// then writes no sprites.
    bool Create(const FramePassSetup& setup, std::uint32_t frameSlots);
    /// Releases the vertex buffer (unmapped), the pipeline and its shader
    /// modules, and frees the frame's region.
    void Destroy();

    /// The next range of the frame slot's region for one instance. It takes
    /// no sprites without the pipeline, the mapping or a view of the HDR,
    /// normal and depth targets the pipeline renders against.
    [[nodiscard]] InstanceSprites BeginInstance(const FramePassContext& frame, const FrameTarget& hdr,
                                                const FrameTarget& normal, const FrameTarget& depth);
    /// Records the instance's sprites in one draw into the open rendering and
    /// counts its range as taken; nothing for an instance without sprites.
    void DrawInstance(const FramePassContext& frame, const InstanceSprites& sprites, const glm::mat4& viewProjection,
                      const glm::vec3& cameraRight, const glm::vec3& cameraUp);

    /// A new frame: no sprite draws recorded yet.
    void ClearDraws() { m_draws.clear(); }
    /// The slot's last frame has finished on the GPU: its region is free.
    void FreeFrameRegion() { m_verticesUsed = 0; }

    [[nodiscard]] IRHIPipeline* Pipeline() const { return m_pipeline.get(); }
    /// The vertex buffer as the host writes it; null without one.
    [[nodiscard]] void* VertexMapping() const { return m_vertexMapping; }
    /// Vertices of the current frame slot's region already taken.
    [[nodiscard]] std::uint32_t VerticesUsed() const { return m_verticesUsed; }
    /// This frame's sprite draws, in the order they were recorded.
    [[nodiscard]] const std::vector<VFXSpriteDraw>& Draws() const { return m_draws; }

private:
    std::unique_ptr<vulkan::VulkanShaderModule> m_vertexShader;
    std::unique_ptr<vulkan::VulkanShaderModule> m_fragmentShader;
    std::unique_ptr<IRHIPipeline> m_pipeline;
    std::unique_ptr<vulkan::VulkanBuffer> m_vertexBuffer;
    void* m_vertexMapping = nullptr;  // the vertex buffer, mapped for its lifetime
    std::uint32_t m_verticesUsed = 0;  // of the current frame slot's region
    std::vector<VFXSpriteDraw> m_draws;
};

}  // namespace kavo::rhi
