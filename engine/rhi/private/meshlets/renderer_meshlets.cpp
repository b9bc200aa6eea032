// The mesh-shader paths: the cube demo, the meshlet pipelines with their
// per-slot sets, and the visibility pass that draws meshlet instances into
// the visibility id image (a task shader culls, a mesh shader expands, the
// fragment stage writes the id).

#include <array>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/core/math/frustum.h"
#include "engine/rhi/private/frame/taa_jitter.h"
#include "engine/rhi/private/meshlets/meshlet_push_constants.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::CheckVk;
using vulkan::kLogCategory;

constexpr std::uint32_t kMeshletSetBindings = 6;  // positions, meshlets, vertIndices, primPacked, uvs, normals
constexpr std::uint32_t kMeshletPushBytes = sizeof(MeshletPushConstants);
constexpr std::uint32_t kCubePushBytes = sizeof(CubeDemoPushConstants);
const glm::vec4 kCubeDemoColour{0.85f, 0.55f, 0.95f, 1.0f};
const glm::vec3 kCubeDemoPosition{3.0f, 1.0f, 0.0f};

std::unique_ptr<vulkan::VulkanShaderModule> MakeModule(Renderer& renderer, ShaderStage stage, const char* name) {
    return vulkan::MakeShaderModule(*renderer.device, stage, renderer.FindShaderCode(name));
}

// The slot has meshlets and a set the pass can bind.
bool SlotReady(const Renderer& renderer, std::uint32_t slot) {
    return slot < Renderer::kMeshSlotCount && !renderer.vk->meshletData[slot].meshlets.empty() &&
           renderer.vk->meshletBuffers[slot].set != VK_NULL_HANDLE;
}

// Depth-only layouts need separateDepthStencilLayouts; the combined layout
// serves a D32 image on every device.
VkImageLayout VisibilityDepthLayout(const vulkan::DeviceCaps& caps) {
    return caps.separateDepthStencilLayouts ? VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL
                                            : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
}

void CreateMeshletSetLayout(Renderer& renderer) {
    std::array<VkDescriptorSetLayoutBinding, kMeshletSetBindings> bindings{};
    for (std::uint32_t i = 0; i < kMeshletSetBindings; ++i) {
        bindings[i].binding = i;
        bindings[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        bindings[i].descriptorCount = 1;
        bindings[i].stageFlags =
            VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT | VK_SHADER_STAGE_FRAGMENT_BIT;
    }
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = kMeshletSetBindings;
    info.pBindings = bindings.data();
    VkDescriptorSetLayout& layout = renderer.vk->meshlets.setLayout;
    if (CheckVk(vkCreateDescriptorSetLayout(renderer.device->GetDevice(), &info, nullptr, &layout)) != VK_SUCCESS) {
        layout = VK_NULL_HANDLE;
    }
}

}  // namespace

bool Renderer::SetupMeshShaderPipeline() {
    if (!device) {
        return false;
    }
    MeshletObjects& m = vk->meshlets;
    if (!device->GetCaps().meshShader) {
        Log(LogLevel::Info, kLogCategory, "Mesh shader pipeline skipped (VK_EXT_mesh_shader unavailable)");
        return false;
    }
    m.cubeMeshShader = MakeModule(*this, ShaderStage::Mesh, "cube_demo.mesh");
    m.demoFragmentShader = MakeModule(*this, ShaderStage::Fragment, "meshlet_demo.frag");
    if (!m.cubeMeshShader || !m.demoFragmentShader) {
        Log(LogLevel::Warning, kLogCategory, "Failed to create mesh-shader cube shaders");
        return false;
    }
    auto cube = std::make_unique<vulkan::VulkanMeshShaderPipeline>();
    if (!cube->Initialize(device.get(), m.cubeMeshShader.get(), m.demoFragmentShader.get(), nullptr, {}, kCubePushBytes,
                          Format::RGBA16Float, Format::RGBA8Unorm)) {
        return false;
    }
    m.cubePipeline = std::move(cube);
    Log(LogLevel::Info, kLogCategory, "Mesh shader pipeline online (cube demo)");
    std::vector<Command> commands = MakeMeshShaderCommands();
    RegisterRendererCommand(commands[0].name, commands[0].help, commands[0].body);

    CreateMeshletSetLayout(*this);
    m.meshShader = MakeModule(*this, ShaderStage::Mesh, "meshlet.mesh");
    m.taskShader = MakeModule(*this, ShaderStage::Task, "meshlet.task");
    if (m.meshShader && m.taskShader) {
        // A failed pipeline is simply absent: the passes that need it skip.
        std::vector<VkDescriptorSetLayout> layouts;
        if (m.setLayout != VK_NULL_HANDLE) {
            layouts.push_back(m.setLayout);
        }
        auto colour = std::make_unique<vulkan::VulkanMeshShaderPipeline>();
        if (colour->Initialize(device.get(), m.meshShader.get(), m.demoFragmentShader.get(), m.taskShader.get(),
                               layouts, kMeshletPushBytes, Format::RGBA16Float, Format::RGBA8Unorm)) {
            m.colorPipeline = std::move(colour);
            Log(LogLevel::Info, kLogCategory, "Meshlet pipeline online (task+mesh, GPU cone+frustum cull)");
        }
        m.visibilityFragmentShader = MakeModule(*this, ShaderStage::Fragment, "meshlet_visibility.frag");
        if (m.visibilityFragmentShader) {
            auto visibility = std::make_unique<vulkan::VulkanMeshShaderPipeline>();
            if (visibility->Initialize(device.get(), m.meshShader.get(), m.visibilityFragmentShader.get(),
                                       m.taskShader.get(), layouts, kMeshletPushBytes, Format::R32Uint,
                                       Format::Undefined)) {
                m.visibilityPipeline = std::move(visibility);
                Log(LogLevel::Info, kLogCategory, "Meshlet VIS pipeline online (R32_UINT visibility-ID output)");
            }
        }
        // Its pipeline is made once the visibility buffer exists.
        m.resolveFragmentShader = MakeModule(*this, ShaderStage::Fragment, "meshlet_resolve.frag");
    } else {
        Log(LogLevel::Warning, kLogCategory, "Meshlet shaders missing \xE2\x80\x94 meshlet pipeline skipped");
    }

    if (m.colorPipeline) {
        for (std::uint32_t slot = 0; slot < kMeshSlotCount; ++slot) {
            if (!vk->meshletData[slot].meshlets.empty() && vk->meshletBuffers[slot].set == VK_NULL_HANDLE) {
                (void)WriteMeshletDescriptorSet(slot);
            }
        }
    }
    commands.erase(commands.begin());
    RegisterRendererCommands(std::move(commands));
    return true;
}

bool Renderer::WriteMeshletDescriptorSet(std::uint32_t meshId) {
    if (!device || meshId >= kMeshSlotCount || vk->meshletData[meshId].meshlets.empty() ||
        vk->meshlets.setLayout == VK_NULL_HANDLE) {
        return false;
    }
    RendererVulkanObjects::MeshletGPUBuffers& gpu = vk->meshletBuffers[meshId];
    MeshletObjects& m = vk->meshlets;
    bool complete = true;
    for (std::uint32_t i = 0; i < kMeshletSetBindings; ++i) {
        complete = complete && gpu.buffers[i] != nullptr;
    }
    if (gpu.set != VK_NULL_HANDLE || !m.spareSets.empty()) {
        // A set is rewritten only once no frame in flight can still read it.
        device->WaitIdle();
    }
    if (!complete) {
        // The set would name buffers that are gone: the slot gives it up.
        if (gpu.set != VK_NULL_HANDLE) {
            m.spareSets.push_back(gpu.set);
            gpu.set = VK_NULL_HANDLE;
        }
        WriteMeshArrayDescriptors();
        return false;
    }
    // A slot uploaded again keeps its set; a new one takes a set another slot
    // gave up before it asks the pool.
    if (gpu.set == VK_NULL_HANDLE && !m.spareSets.empty()) {
        gpu.set = m.spareSets.back();
        m.spareSets.pop_back();
    }
    if (gpu.set == VK_NULL_HANDLE) {
        VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        allocate.descriptorPool = vk->descriptorPool;
        allocate.descriptorSetCount = 1;
        allocate.pSetLayouts = &m.setLayout;
        VkDescriptorSet set = VK_NULL_HANDLE;
        if (CheckVk(static_cast<VkResult>(AllocateDescriptorSets(&allocate, &set))) != VK_SUCCESS ||
            set == VK_NULL_HANDLE) {
            return false;  // the slot stays without a set; the pass skips it
        }
        gpu.set = set;
    }
    std::array<VkDescriptorBufferInfo, kMeshletSetBindings> buffers{};
    std::array<VkWriteDescriptorSet, kMeshletSetBindings> writes{};
    for (std::uint32_t i = 0; i < kMeshletSetBindings; ++i) {
        buffers[i] = {gpu.buffers[i]->GetHandle(), 0, VK_WHOLE_SIZE};
        writes[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        writes[i].dstSet = gpu.set;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        writes[i].pBufferInfo = &buffers[i];
    }
    vkUpdateDescriptorSets(device->GetDevice(), kMeshletSetBindings, writes.data(), 0, nullptr);
    WriteMeshArrayDescriptors();
    return true;
}

bool Renderer::IsDrawnByMeshlets(EntityID entity) const {
    return vk && vk->meshlets.gather.IsDrawn(entity);
}

void Renderer::RenderMeshletVisibility(core::World* world) {
    if (!device || !vk) {
        return;
    }
    MeshletObjects& m = vk->meshlets;
    MeshletGatherInputs inputs;
    inputs.layerMask = renderLayerMask;
    inputs.defaultTextureSlot = DefaultTextureSlot(*this);
    inputs.cameraPosition = lastCameraPosition;
    inputs.viewportHeight = static_cast<float>(renderHeight);
    inputs.pom = settings.pom;
    if (parallaxHeightTextureId >= 0) {
        inputs.parallaxHeightSlot = GetTextureBindlessSlot(static_cast<std::uint32_t>(parallaxHeightTextureId));
    }
    inputs.materialMetallic = settings.materialMetallic;
    inputs.materialRoughness = settings.materialRoughness;
    inputs.materialTransmission = settings.materialTransmission;
    inputs.slotReady = [this](std::uint32_t slot) { return SlotReady(*this, slot); };
    inputs.textureBindlessSlot = [this](std::uint32_t id) { return GetTextureBindlessSlot(id); };
    m.gather.Restart(inputs);  // every meshlet-drawn flag cleared

    const PFN_vkCmdDrawMeshTasksEXT drawMeshTasks = device->GetEntryPoints().cmdDrawMeshTasks;
    if (!settings.meshletDemo || !m.visibilityPipeline || m.idImage.view == VK_NULL_HANDLE ||
        m.depthImage.view == VK_NULL_HANDLE || !SlotReady(*this, 0) || drawMeshTasks == nullptr || !frameRecording) {
        return;
    }
    const bool staticMode = settings.meshletStatic && world != nullptr;
    const VkCommandBuffer cmd = CurrentCommandBuffer(*this);
    const VkImageLayout depthLayout = VisibilityDepthLayout(device->GetCaps());

    // The previous frame's composite may still read the id image and its
    // pass wrote the depth image: both are waited for before the clears.
    std::array<VkImageMemoryBarrier, 2> toAttachments{};
    toAttachments[0] = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    toAttachments[0].srcAccessMask = VK_ACCESS_SHADER_READ_BIT;
    toAttachments[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    toAttachments[0].oldLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    toAttachments[0].newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    toAttachments[0].image = m.idImage.image;
    toAttachments[0].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    toAttachments[1] = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    toAttachments[1].srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    toAttachments[1].dstAccessMask =
        VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    toAttachments[1].oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    toAttachments[1].newLayout = depthLayout;
    toAttachments[1].image = m.depthImage.image;
    toAttachments[1].subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
    for (VkImageMemoryBarrier& barrier : toAttachments) {
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    }
    vkCmdPipelineBarrier(cmd,
                         VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                             VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
                         VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
                             VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                         0, 0, nullptr, 0, nullptr, static_cast<std::uint32_t>(toAttachments.size()),
                         toAttachments.data());

    VkRenderingAttachmentInfo colour{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    colour.imageView = m.idImage.view;
    colour.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    colour.clearValue.color.uint32[0] = 0;
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depth.imageView = m.depthImage.view;
    depth.imageLayout = depthLayout;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    depth.clearValue.depthStencil = {1.0f, 0};
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {m.width, m.height}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &colour;
    rendering.pDepthAttachment = &depth;
    vkCmdBeginRendering(cmd, &rendering);
    const VkViewport viewport{0.0f, 0.0f, static_cast<float>(m.width), static_cast<float>(m.height), 0.0f, 1.0f};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &rendering.renderArea);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m.visibilityPipeline->GetPipeline());

    // The ids must land where the scene pass draws, jitter included.
    const glm::mat4 viewProj = JitterViewProjection(lastViewProj, taaJitter);
    const core::Frustum frustum = core::Frustum::FromMatrix(viewProj);

    if (staticMode) {
        m.gather.GatherWorld(*world);
    } else {
        m.gather.AddDemoGrid();
    }
    if (vulkan::VulkanBuffer* instances = m.instanceBuffers[frameIndex].get()) {
        instances->UpdateData(m.gather.Records().data(), kMeshletInstanceArrayBytes, 0);
    }

    std::uint32_t boundSlot = kMeshSlotCount;
    for (std::uint32_t i = 0; i < m.gather.Count(); ++i) {
        const GPUMeshletInstance& instance = m.gather.Records()[i];
        const std::uint32_t slot = instance.meshID;
        if (!SlotReady(*this, slot)) {
            continue;
        }
        if (slot != boundSlot) {
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m.visibilityPipeline->GetLayout(), 0, 1,
                                    &vk->meshletBuffers[slot].set, 0, nullptr);
            boundSlot = slot;
        }
        const auto meshletCount = static_cast<std::uint32_t>(vk->meshletData[slot].meshlets.size());
        const MeshletPushConstants push =
            MakeMeshletPush(viewProj, instance.model, lastCameraPosition, frustum.planes, meshletCount, i);
        vkCmdPushConstants(cmd, m.visibilityPipeline->GetLayout(),
                           VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT | VK_SHADER_STAGE_FRAGMENT_BIT,
                           0, sizeof(push), &push);
        drawMeshTasks(cmd, (meshletCount + 31) / 32, 1, 1);
    }
    vkCmdEndRendering(cmd);

    VkImageMemoryBarrier toShader{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    toShader.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    toShader.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    toShader.oldLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    toShader.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    toShader.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toShader.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toShader.image = m.idImage.image;
    toShader.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0,
                         0, nullptr, 0, nullptr, 1, &toShader);
}

void Renderer::DrawMeshShaderDemo() {
    MeshletObjects& m = vk->meshlets;
    const PFN_vkCmdDrawMeshTasksEXT drawMeshTasks = device ? device->GetEntryPoints().cmdDrawMeshTasks : nullptr;
    // The pipeline writes the HDR and normal formats with D32 depth: the
    // scope's attachments must be exactly those.
    const bool targets =
        vk->hdr.view != VK_NULL_HANDLE && vk->normal.view != VK_NULL_HANDLE && vk->depth.view != VK_NULL_HANDLE;
    if (!settings.meshShaderDemo || !m.cubePipeline || drawMeshTasks == nullptr || !targets) {
        return;
    }
    const VkCommandBuffer cmd = CurrentCommandBuffer(*this);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m.cubePipeline->GetPipeline());
    const VkViewport viewport{0.0f, 0.0f, static_cast<float>(renderWidth), static_cast<float>(renderHeight),
                              0.0f, 1.0f};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    const VkRect2D scissor{{0, 0}, {renderWidth, renderHeight}};
    vkCmdSetScissor(cmd, 0, 1, &scissor);
    CubeDemoPushConstants push;
    push.mvp = JitterViewProjection(lastViewProj, taaJitter) * glm::translate(glm::mat4(1.0f), kCubeDemoPosition);
    push.color = kCubeDemoColour;
    vkCmdPushConstants(cmd, m.cubePipeline->GetLayout(), VK_SHADER_STAGE_MESH_BIT_EXT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof(push), &push);
    drawMeshTasks(cmd, 1, 1, 1);
}

void Renderer::DestroyMeshletPipelines() {
    if (!vk) {
        return;
    }
    MeshletObjects& m = vk->meshlets;
    m.resolvePipeline.reset();
    m.resolvePipelinePending = false;
    m.resolveFragmentShader.reset();
    if (device) {
        for (VkDescriptorSetLayout* layout : {&m.meshArraySetLayout, &m.resolveInputSetLayout}) {
            if (*layout != VK_NULL_HANDLE) {
                vkDestroyDescriptorSetLayout(device->GetDevice(), *layout, nullptr);
            }
            *layout = VK_NULL_HANDLE;
        }
    }
    // The sets go back with their pool.
    m.meshArraySet = VK_NULL_HANDLE;
    m.meshArraySetWritten = false;
    m.resolveInputSets = {};
    m.visibilityPipeline.reset();
    m.colorPipeline.reset();
    m.visibilityFragmentShader.reset();
    m.taskShader.reset();
    m.meshShader.reset();
    for (auto& buffer : m.instanceBuffers) {
        buffer.reset();
    }
    DestroyVisibilityBuffer();
    if (device && m.setLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(device->GetDevice(), m.setLayout, nullptr);
    }
    m.setLayout = VK_NULL_HANDLE;
    m.spareSets.clear();  // returned with their pool
}

void Renderer::DestroyMeshShaderDemo() {
    if (!vk) {
        return;
    }
    MeshletObjects& m = vk->meshlets;
    m.cubePipeline.reset();
    m.demoFragmentShader.reset();
    m.cubeMeshShader.reset();
}

}  // namespace kavo::rhi
