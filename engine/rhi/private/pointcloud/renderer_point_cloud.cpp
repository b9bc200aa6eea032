// The DigitalHuman point clouds: the point-cloud pipeline made at start-up and
// the per-frame demo pass inside the scene's "SkinnedDraws" zone, which spawns
// the synthetic face once on request, re-uploads registry records whose
// revision moved, writes the dirty GPU copies and draws one point list per
// entity.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/rhi/private/pointcloud/digital_human_gpu_meshes.h"
#include "engine/rhi/private/pointcloud/digital_human_mesh_storage.h"
#include "engine/rhi/private/pointcloud/digital_human_registry.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/vulkan/vulkan_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/private/vulkan/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/vulkan_shader_module.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

constexpr std::uint32_t kFacePoints = 2000;
constexpr float kGoldenAngle = 2.399963f;  // radians
const glm::vec4 kPointCloudColor{0.86f, 0.66f, 0.55f, 1.0f};

struct PointCloudPush {
    glm::mat4 mvp;
    glm::vec4 color;
};
static_assert(sizeof(PointCloudPush) == 80);

std::unique_ptr<vulkan::VulkanShaderModule> MakeModule(vulkan::VulkanDevice& device, ShaderStage stage,
                                                       std::span<const std::uint32_t> words) {
    if (words.empty()) {
        return nullptr;
    }
    return device.CreateShaderModule(stage, words.data(), words.size_bytes());
}

std::vector<glm::vec3> MakeSyntheticFacePoints() {
    // Golden-angle spiral over a unit sphere, squashed into a head-sized
    // ellipsoid: 0.24 wide and deep, 0.30 high, centred on the origin.
    std::vector<glm::vec3> points(kFacePoints);
    for (std::uint32_t i = 0; i < kFacePoints; ++i) {
        const float y = 1.0f - 2.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(kFacePoints);
        const float r = std::sqrt(std::max(0.0f, 1.0f - y * y));
        const float a = static_cast<float>(i) * kGoldenAngle;
        points[i] = glm::vec3(std::cos(a) * r * 0.12f, y * 0.15f, std::sin(a) * r * 0.12f);
    }
    return points;
}

}  // namespace

bool Renderer::CreatePointCloudPipeline() {
    if (!device) {
        return false;
    }
    pointCloudVertexShader = MakeModule(*device, ShaderStage::Vertex, FindShaderCode("point_cloud.vert"));
    pointCloudFragmentShader = MakeModule(*device, ShaderStage::Fragment, FindShaderCode("point_cloud.frag"));
    if (pointCloudVertexShader && pointCloudFragmentShader) {
        GraphicsPipelineDesc desc;
        desc.vertexShader = pointCloudVertexShader.get();
        desc.fragmentShader = pointCloudFragmentShader.get();
        desc.topology = 0;  // point list
        desc.cullMode = 0;
        desc.frontFace = 0;
        desc.depthTest = true;
        desc.depthWrite = true;
        desc.depthCompare = 3;  // less-or-equal
        desc.colorFormats = {Format::RGBA16Float, Format::RGBA8Unorm, Format::Undefined};
        desc.depthFormat = Format::D32Float;
        desc.vertexBindings = {{0, DigitalHumanGPUMeshes::kBytesPerPoint, false}};
        desc.vertexAttributes = {{0, 0, Format::RGB32Float, 0}};
        pointCloudPipeline = device->CreateGraphicsPipeline(desc);
        if (pointCloudPipeline) {
            core::Log(core::LogLevel::Info, vulkan::kLogCategory, "DigitalHuman point-cloud pipeline created");
        }
    }
    digitalHumanStorage = std::make_unique<DigitalHumanMeshStorage>();
    digitalHumanGPUMeshes = std::make_unique<DigitalHumanGPUMeshes>(device.get());
    return pointCloudPipeline != nullptr;
}

void Renderer::DestroyPointCloudObjects() {
    pointCloudDraws.clear();
    digitalHumanGPUMeshes.reset();
    digitalHumanStorage.reset();
    pointCloudPipeline.reset();
    pointCloudFragmentShader.reset();
    pointCloudVertexShader.reset();
}

void Renderer::DrawDigitalHumanDemo(core::World& world, const glm::mat4& viewProj) {
    if (!pointCloudPipeline || !digitalHumanStorage || !digitalHumanGPUMeshes) {
        return;
    }
    DigitalHumanMeshStorage& storage = *digitalHumanStorage;
    const DigitalHumanMeshStorage::Uploader upload = storage.MakeUploader();

    if (settings.digitalHumanDemo && !digitalHumanSpawned) {
        const std::vector<glm::vec3> points = MakeSyntheticFacePoints();
        const std::uint32_t id = storage.AllocateId();
        (void)storage.AddRecord(id, kFacePoints);
        // A failed buffer leaves the face in the CPU storage only: it is then
        // spawned but never drawn.
        (void)digitalHumanGPUMeshes->CreateBuffer(id, kFacePoints);
        upload(id, points.data(), kFacePoints);
        const EntityID entity = world.CreateEntity();
        world.AddComponent(entity, Transform{});
        world.AddComponent(entity, core::DigitalHumanComponent{});
        world.AddComponent(entity, core::DigitalHumanMeshBinding{id, kFacePoints, 0});
        digitalHumanSpawned = true;
        core::Log(core::LogLevel::Info, vulkan::kLogCategory, "r.dh.demo — spawned synthetic face ({} verts)",
                  kFacePoints);
    }

    const DigitalHumanRegistry& registry = DigitalHumanRegistry::Instance();
    world.ForEach<core::DigitalHumanComponent, core::DigitalHumanMeshBinding>(
        [&](core::DigitalHumanComponent& component, core::DigitalHumanMeshBinding& binding) {
            // The name is a fixed array: stop at its end even without a terminator.
            const std::string name(component.name, strnlen(component.name, sizeof(component.name)));
            const DigitalHumanRecord* record = registry.Find(name);
            if (record == nullptr || record->revision == binding.revision) {
                return;
            }
            const auto count = static_cast<std::uint32_t>(
                std::min<std::size_t>(record->positions.size(), std::numeric_limits<std::uint32_t>::max()));
            upload(binding.meshId, record->positions.data(), count);
            binding.revision = record->revision;
            binding.vertexCount = count;
        });

    (void)digitalHumanGPUMeshes->UploadDirty(storage);

    pointCloudDraws.clear();
    world.ForEach<Transform, core::DigitalHumanComponent, core::DigitalHumanMeshBinding>(
        [&](EntityID entity, Transform& transform, core::DigitalHumanComponent&,
            core::DigitalHumanMeshBinding& binding) {
            vulkan::VulkanBuffer* buffer = digitalHumanGPUMeshes->Find(binding.meshId);
            if (buffer != nullptr) {
                pointCloudDraws.push_back(
                    {entity, transform.GetLocalMatrix(), buffer, binding.vertexCount, binding.meshId});
            }
        });
    if (pointCloudDraws.empty()) {
        return;
    }
    // The pipeline writes the HDR and normal targets; without both the open
    // scene scope's attachments would not match it.
    const VkCommandBuffer cmd = CurrentCommandBuffer(*this);
    if (cmd == VK_NULL_HANDLE || vk->hdr.view == VK_NULL_HANDLE || vk->normal.view == VK_NULL_HANDLE) {
        return;
    }
    const auto* pipeline = static_cast<const vulkan::VulkanPipelineBase*>(pointCloudPipeline.get());
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
    for (const PointCloudDraw& draw : pointCloudDraws) {
        // A record may hold fewer points than the binding names (a registry
        // record larger than its mesh): never read past the buffer.
        const std::uint64_t capacity = draw.buffer->GetSize() / DigitalHumanGPUMeshes::kBytesPerPoint;
        const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(draw.vertexCount, capacity));
        if (count == 0) {
            continue;
        }
        const VkBuffer handle = draw.buffer->GetHandle();
        const VkDeviceSize offset = 0;
        vkCmdBindVertexBuffers(cmd, 0, 1, &handle, &offset);
        const PointCloudPush push{viewProj * draw.model, kPointCloudColor};
        vkCmdPushConstants(cmd, pipeline->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof(push), &push);
        vkCmdDraw(cmd, count, 1, 0, 0);
    }
}

}  // namespace kavo::rhi
