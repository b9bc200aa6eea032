#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>

#include "engine/core/ecs/entity_id.h"
#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"
#include "engine/rhi/rhi_pipeline.h"

namespace kavo::core {
class World;
}

namespace kavo::rhi {

class DigitalHumanGPUMeshes;
class DigitalHumanMeshStorage;

/// One point cloud to draw this frame.
struct PointCloudDraw {
    EntityID entity;
    glm::mat4 model{1.0f};
    vulkan::VulkanBuffer* buffer = nullptr;  // owned by the pass's GPU meshes
    std::uint32_t vertexCount = 0;
    std::uint32_t meshId = 0;
};

/// The DigitalHuman point clouds: a step of the scene pass that draws every
/// entity bound to a point-cloud mesh as a point list into the HDR and normal
/// targets. Owns the point-cloud pipeline and its modules, the CPU storage of
/// the clouds, their GPU copies and the frame's draw list; made once at
/// start-up and released with the renderer, not at shutdown.
class PointCloudPass {
public:
    PointCloudPass();
    ~PointCloudPass();
    PointCloudPass(const PointCloudPass&) = delete;
    PointCloudPass& operator=(const PointCloudPass&) = delete;

    /// The point-cloud pipeline (point list, HDR and normal outputs, one
    /// 12-byte position per vertex), logging "DigitalHuman point-cloud
    /// pipeline created", then the storage and GPU meshes, which are made even
    /// when the pipeline is not so that sources can still fill them. False
    /// without the pipeline.
    bool Create(const FramePassSetup& setup);
    /// Releases the GPU meshes, the storage, the pipeline and its modules, in
    /// that order (the meshes' buffers before the device they came from).
    void Destroy();
    /// Spawns the synthetic face once when spawnDemo asks for it, re-uploads
    /// registry records whose revision changed, writes the dirty GPU copies
    /// and lists every bound entity that has a buffer; then draws the list as
    /// points into the open scene scope. Nothing without the pipeline,
    /// storage and GPU meshes; no draw without a command buffer or either
    /// target, whose views the pipeline's outputs must match.
    void Record(const FramePassContext& frame, const FrameTarget& hdr, const FrameTarget& normal, core::World& world,
                const glm::mat4& viewProj, bool spawnDemo);

    [[nodiscard]] IRHIPipeline* Pipeline() const { return m_pipeline.get(); }
    /// The CPU clouds and their GPU copies; null before Create and after Destroy.
    [[nodiscard]] DigitalHumanMeshStorage* Storage() const { return m_storage.get(); }
    [[nodiscard]] DigitalHumanGPUMeshes* GpuMeshes() const { return m_gpuMeshes.get(); }
    /// The last recorded frame's draw list.
    [[nodiscard]] const std::vector<PointCloudDraw>& Draws() const { return m_draws; }
    /// Whether the synthetic face was spawned; never cleared, so it is spawned once.
    [[nodiscard]] bool DemoSpawned() const { return m_demoSpawned; }

private:
    // Declared so that the destructor releases them in Destroy's order.
    std::unique_ptr<vulkan::VulkanShaderModule> m_vertexShader;
    std::unique_ptr<vulkan::VulkanShaderModule> m_fragmentShader;
    std::unique_ptr<IRHIPipeline> m_pipeline;
    std::unique_ptr<DigitalHumanMeshStorage> m_storage;
    std::unique_ptr<DigitalHumanGPUMeshes> m_gpuMeshes;
    std::vector<PointCloudDraw> m_draws;
    bool m_demoSpawned = false;
};

}  // namespace kavo::rhi
