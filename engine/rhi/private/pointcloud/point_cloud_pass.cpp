/*
 * Draws point clouds into the scene's HDR and normal targets. Create builds the pipeline and the
 * CPU and GPU mesh stores. Each Record call then optionally spawns a demo face, copies changed
 * registry records into the CPU store, uploads the dirty meshes, and gathers and records the
 * draws. The steps run in that order so that new positions reach the buffers before the draws that
 * read them are recorded.
 */
#include "engine/rhi/private/pointcloud/point_cloud_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <glm/vec4.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/rhi/private/pointcloud/digital_human_gpu_meshes.h"
#include "engine/rhi/private/pointcloud/digital_human_mesh_storage.h"
#include "engine/rhi/private/pointcloud/digital_human_registry.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"

namespace kavo::rhi {
namespace {

constexpr std::uint32_t kFacePoints = 2000;
constexpr float kGoldenAngle = 2.399963f;  // radians
const glm::vec4 kPointCloudColor{0.86f, 0.66f, 0.55f, 1.0f};

struct PointCloudPush {
    glm::mat4 mvp;
    glm::vec4 color;
};
// A 64-byte matrix plus a 16-byte colour. The size is pinned because the block is sent as raw
// bytes, and 80 stays within the 128 bytes of push constants that Vulkan guarantees.
static_assert(sizeof(PointCloudPush) == 80);

std::vector<glm::vec3> MakeSyntheticFacePoints() {
    // Golden-angle spiral over a unit sphere, squashed into a head-sized
    // ellipsoid: 0.24 wide and deep, 0.30 high, centred on the origin.
    std::vector<glm::vec3> points(kFacePoints);
    for (std::uint32_t i = 0; i < kFacePoints; ++i) {
        // The half step keeps points off the exact poles: y runs from 0.9995 for i = 0 down to
        // -0.9995 for i = 1999, in equal steps, which gives equal areas on the sphere.
        const float y = 1.0f - 2.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(kFacePoints);
        // Radius of the circle at height y; the max guards the square root against a slightly
        // negative rounding result.
        const float r = std::sqrt(std::max(0.0f, 1.0f - y * y));
        const float a = static_cast<float>(i) * kGoldenAngle;
        points[i] = glm::vec3(std::cos(a) * r * 0.12f, y * 0.15f, std::sin(a) * r * 0.12f);
    }
    return points;
}

}  // namespace

PointCloudPass::PointCloudPass() = default;
PointCloudPass::~PointCloudPass() = default;

bool PointCloudPass::Create(const FramePassSetup& setup) {
    vulkan::VulkanDevice& device = setup.device;
    m_vertexShader = vulkan::MakeShaderModule(device, ShaderStage::Vertex, setup.shaderCode("point_cloud.vert"));
    m_fragmentShader = vulkan::MakeShaderModule(device, ShaderStage::Fragment, setup.shaderCode("point_cloud.frag"));
    // Without both shaders the pipeline stays null, which Record later takes as the sign to do
    // nothing.
    if (m_vertexShader && m_fragmentShader) {
        GraphicsPipelineDesc desc;
        desc.vertexShader = m_vertexShader.get();
        desc.fragmentShader = m_fragmentShader.get();
        desc.topology = 0;  // point list
        desc.cullMode = 0;
        desc.frontFace = 0;
        desc.depthTest = true;
        desc.depthWrite = true;
        desc.depthCompare = 3;  // less-or-equal
        desc.colorFormats = {Format::RGBA16Float, Format::RGBA8Unorm, Format::Undefined};
        desc.depthFormat = Format::D32Float;
        // One tightly packed binding, 12 bytes per vertex, read as three floats at offset 0. It
        // has to agree with the layout UploadDirty writes, hence the shared constant.
        desc.vertexBindings = {{0, DigitalHumanGPUMeshes::kBytesPerPoint, false}};
        desc.vertexAttributes = {{0, 0, Format::RGB32Float, 0}};
        m_pipeline = device.CreateGraphicsPipeline(desc);
        if (m_pipeline) {
            core::Log(core::LogLevel::Info, vulkan::kLogCategory, "DigitalHuman point-cloud pipeline created");
        }
    }
    // The stores are created even if the pipeline failed; the return value reports the pipeline
    // alone.
    m_storage = std::make_unique<DigitalHumanMeshStorage>();
    m_gpuMeshes = std::make_unique<DigitalHumanGPUMeshes>(&device);
    return m_pipeline != nullptr;
}

void PointCloudPass::Destroy() {
    // The draws hold raw pointers to buffers owned by m_gpuMeshes, so they go first. The device
    // has to be alive throughout.
    m_draws.clear();
    m_gpuMeshes.reset();
    m_storage.reset();
    m_pipeline.reset();
    m_fragmentShader.reset();
    m_vertexShader.reset();
}

void PointCloudPass::Record(const FramePassContext& frame, const FrameTarget& hdr, const FrameTarget& normal,
                            core::World& world, const glm::mat4& viewProj, bool spawnDemo) {
    if (!m_pipeline || !m_storage || !m_gpuMeshes) {
        return;
    }
    DigitalHumanMeshStorage& storage = *m_storage;
    const DigitalHumanMeshStorage::Uploader upload = storage.MakeUploader();

    // The flag limits the demo to one spawn: leaving the option on does not add a face every
    // frame, and turning it off does not remove the one already there.
    if (spawnDemo && !m_demoSpawned) {
        const std::vector<glm::vec3> points = MakeSyntheticFacePoints();
        const std::uint32_t id = storage.AllocateId();
        (void)storage.AddRecord(id, kFacePoints);
        // A failed buffer leaves the face in the CPU storage only: it is then
        // spawned but never drawn.
        (void)m_gpuMeshes->CreateBuffer(id, kFacePoints);
        // Must follow AddRecord, because the uploader ignores ids without a record. It also marks
        // the id, so the upload later in this same call fills the buffer.
        upload(id, points.data(), kFacePoints);
        const EntityID entity = world.CreateEntity();
        world.AddComponent(entity, Transform{});
        world.AddComponent(entity, core::DigitalHumanComponent{});
        world.AddComponent(entity, core::DigitalHumanMeshBinding{id, kFacePoints, 0});
        m_demoSpawned = true;
        core::Log(core::LogLevel::Info, vulkan::kLogCategory, "r.dh.demo — spawned synthetic face ({} verts)",
                  kFacePoints);
    }

    const DigitalHumanRegistry& registry = DigitalHumanRegistry::Instance();
    world.ForEach<core::DigitalHumanComponent, core::DigitalHumanMeshBinding>(
        [&](core::DigitalHumanComponent& component, core::DigitalHumanMeshBinding& binding) {
            // The name is a fixed array: stop at its end even without a terminator.
            const std::string name(component.name, strnlen(component.name, sizeof(component.name)));
            const DigitalHumanRecord* record = registry.Find(name);
            // Any difference counts, not just a higher number. The demo binding starts at revision
            // 0, so a registry record needs another revision to be picked up.
            if (record == nullptr || record->revision == binding.revision) {
                return;
            }
            const auto count = static_cast<std::uint32_t>(
                std::min<std::size_t>(record->positions.size(), std::numeric_limits<std::uint32_t>::max()));
            upload(binding.meshId, record->positions.data(), count);
            binding.revision = record->revision;
            // This is the source's count, not the number of points copied. A 500-point record on a
            // 2000-point mesh draws its 500 points and hides the stale rest; a larger one is
            // limited at draw time.
            binding.vertexCount = count;
        });

    (void)m_gpuMeshes->UploadDirty(storage);

    // Rebuilt on every call, so entities or buffers from an earlier frame leave no stale entries.
    m_draws.clear();
    world.ForEach<Transform, core::DigitalHumanComponent, core::DigitalHumanMeshBinding>(
        [&](EntityID entity, Transform& transform, core::DigitalHumanComponent&,
            core::DigitalHumanMeshBinding& binding) {
            vulkan::VulkanBuffer* buffer = m_gpuMeshes->Find(binding.meshId);
            // An entity whose mesh has no buffer is left out here rather than failing the pass.
            if (buffer != nullptr) {
                m_draws.push_back({entity, transform.GetLocalMatrix(), buffer, binding.vertexCount, binding.meshId});
            }
        });
    if (m_draws.empty()) {
        return;
    }
    // The pipeline writes the HDR and normal targets; without both the open
    // scene scope's attachments would not match it.
    const VkCommandBuffer cmd = frame.commands;
    if (cmd == VK_NULL_HANDLE || hdr.view == VK_NULL_HANDLE || normal.view == VK_NULL_HANDLE) {
        return;
    }
    const auto* pipeline = static_cast<const vulkan::VulkanPipelineBase*>(m_pipeline.get());
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
    for (const PointCloudDraw& draw : m_draws) {
        // A record may hold fewer points than the binding names (a registry
        // record larger than its mesh): never read past the buffer.
        const std::uint64_t capacity = draw.buffer->GetSize() / DigitalHumanGPUMeshes::kBytesPerPoint;
        // With a 24000-byte buffer the capacity is 2000 points, so a binding that names 3000 draws
        // 2000. The minimum also makes the narrowing cast lossless.
        const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(draw.vertexCount, capacity));
        // Reached when a registry record has no positions, which sets the binding's count to 0.
        if (count == 0) {
            continue;
        }
        const VkBuffer handle = draw.buffer->GetHandle();
        const VkDeviceSize offset = 0;
        vkCmdBindVertexBuffers(cmd, 0, 1, &handle, &offset);
        // The model matrix applies first, then the view-projection. Each draw pushes its own block
        // because the matrix differs per entity.
        const PointCloudPush push{viewProj * draw.model, kPointCloudColor};
        // The stage flags must cover those the pipeline layout declares for this range.
        vkCmdPushConstants(cmd, pipeline->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof(push), &push);
        vkCmdDraw(cmd, count, 1, 0, 0);
    }
}

}  // namespace kavo::rhi
