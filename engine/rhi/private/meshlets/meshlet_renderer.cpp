// The mesh-shader paths: the cube demo, the meshlet pipelines with their
// per-slot sets, and the visibility pass that draws meshlet instances into
// the visibility id image (a task shader culls, a mesh shader expands, the
// fragment stage writes the id).

#include "engine/rhi/private/meshlets/meshlet_renderer.h"

#include <array>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/core/math/frustum.h"
#include "engine/rhi/private/meshlets/meshlet_push_constants.h"
#include "engine/rhi/private/vulkan/commands/image_barrier.h"
#include "engine/rhi/private/vulkan/commands/viewport_scissor.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer_settings.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

// Binding i is written from the slot's buffers[i] in WriteSlotSet, so this order must stay the
// order of that array as well as the order the shaders declare.
constexpr std::uint32_t kMeshletSetBindings = 6;  // positions, meshlets, vertIndices, primPacked, uvs, normals
// Both meshlet pipelines are created with this size, and RecordVisibility pushes the same struct,
// so the range and the data cannot drift apart.
constexpr std::uint32_t kMeshletPushBytes = sizeof(MeshletPushConstants);
constexpr std::uint32_t kCubePushBytes = sizeof(CubeDemoPushConstants);
const glm::vec4 kCubeDemoColour{0.85f, 0.55f, 0.95f, 1.0f};
const glm::vec3 kCubeDemoPosition{3.0f, 1.0f, 0.0f};

std::unique_ptr<vulkan::VulkanShaderModule> MakeModule(const FramePassSetup& setup, ShaderStage stage,
                                                       const char* name) {
    return vulkan::MakeShaderModule(setup.device, stage, setup.shaderCode(name));
}

// The slot has meshlets and a set the pass can bind.
bool SlotReady(const MeshletSlots& slots, std::uint32_t slot) {
    // The range test has to come first: it stops the two array reads for an id outside the slot
    // table.
    return slot < kMeshletSlotCount && !slots.data[slot].meshlets.empty() && slots.buffers[slot].set != VK_NULL_HANDLE;
}

// Depth-only layouts need separateDepthStencilLayouts; the combined layout
// serves a D32 image on every device.
VkImageLayout VisibilityDepthLayout(const vulkan::DeviceCaps& caps) {
    // RecordVisibility uses this one result for both the depth barrier and the attachment info,
    // which must name the same layout.
    return caps.separateDepthStencilLayouts ? VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL
                                            : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
}

// One storage buffer per binding, visible to all three stages because the colour and visibility
// pipelines share the layout. CreatePipelines and WriteSlotSet both test the result for null.
VkDescriptorSetLayout CreateMeshletSetLayout(VkDevice device) {
    std::array<VkDescriptorSetLayoutBinding, kMeshletSetBindings> bindings{};
    for (std::uint32_t i = 0; i < kMeshletSetBindings; ++i) {
        bindings[i].binding = i;
        bindings[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        bindings[i].descriptorCount = 1;
        bindings[i].stageFlags =
            VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT | VK_SHADER_STAGE_FRAGMENT_BIT;
    }
    return CreateDescriptorSetLayout(device, bindings);
}

}  // namespace

MeshletRenderer::MeshletRenderer() = default;
MeshletRenderer::~MeshletRenderer() = default;

// Gives up at the first missing piece. Modules made before a failure stay in their members until
// DestroyCubeDemo, and the cube is drawn only if m_cubePipeline was set.
bool MeshletRenderer::CreateCubeDemo(const FramePassSetup& setup) {
    vulkan::VulkanDevice& device = setup.device;
    if (!device.GetCaps().meshShader) {
        Log(LogLevel::Info, kLogCategory, "Mesh shader pipeline skipped (VK_EXT_mesh_shader unavailable)");
        return false;
    }
    m_cubeMeshShader = MakeModule(setup, ShaderStage::Mesh, "cube_demo.mesh");
    // CreatePipelines hands this module to the meshlet colour pipeline too, which is why the cube
    // demo is created first.
    m_demoFragmentShader = MakeModule(setup, ShaderStage::Fragment, "meshlet_demo.frag");
    if (!m_cubeMeshShader || !m_demoFragmentShader) {
        Log(LogLevel::Warning, kLogCategory, "Failed to create mesh-shader cube shaders");
        return false;
    }
    auto cube = std::make_unique<vulkan::VulkanMeshShaderPipeline>();
    // The null argument is the task shader and the empty list the set layouts: the cube takes its
    // inputs from push constants alone.
    if (!cube->Initialize(&device, m_cubeMeshShader.get(), m_demoFragmentShader.get(), nullptr, {}, kCubePushBytes,
                          Format::RGBA16Float, Format::RGBA8Unorm)) {
        return false;
    }
    // The member is set only after Initialize succeeded, so a non-null pointer is all
    // RecordCubeDemo needs to check.
    m_cubePipeline = std::move(cube);
    Log(LogLevel::Info, kLogCategory, "Mesh shader pipeline online (cube demo)");
    return true;
}

// Builds the layout first, since the pipelines are created against it, then the shared task and
// mesh modules, without which neither pipeline can be made. The colour and visibility pipelines
// then succeed or fail independently, and each is stored only once it is initialised.
void MeshletRenderer::CreatePipelines(const FramePassSetup& setup) {
    vulkan::VulkanDevice& device = setup.device;
    m_setLayout = CreateMeshletSetLayout(device.GetDevice());
    m_meshShader = MakeModule(setup, ShaderStage::Mesh, "meshlet.mesh");
    m_taskShader = MakeModule(setup, ShaderStage::Task, "meshlet.task");
    if (!m_meshShader || !m_taskShader) {
        Log(LogLevel::Warning, kLogCategory, "Meshlet shaders missing \xE2\x80\x94 meshlet pipeline skipped");
        return;
    }
    std::vector<VkDescriptorSetLayout> layouts;
    if (m_setLayout != VK_NULL_HANDLE) {
        layouts.push_back(m_setLayout);
    }
    auto colour = std::make_unique<vulkan::VulkanMeshShaderPipeline>();
    if (colour->Initialize(&device, m_meshShader.get(), m_demoFragmentShader.get(), m_taskShader.get(), layouts,
                           kMeshletPushBytes, Format::RGBA16Float, Format::RGBA8Unorm)) {
        m_colourPipeline = std::move(colour);
        Log(LogLevel::Info, kLogCategory, "Meshlet pipeline online (task+mesh, GPU cone+frustum cull)");
    }
    m_visibilityFragmentShader = MakeModule(setup, ShaderStage::Fragment, "meshlet_visibility.frag");
    if (m_visibilityFragmentShader) {
        auto visibility = std::make_unique<vulkan::VulkanMeshShaderPipeline>();
        // The ids go to a single integer target, so the second colour format is Undefined, where
        // the colour pipeline names a normal target.
        if (visibility->Initialize(&device, m_meshShader.get(), m_visibilityFragmentShader.get(), m_taskShader.get(),
                                   layouts, kMeshletPushBytes, Format::R32Uint, Format::Undefined)) {
            m_visibilityPipeline = std::move(visibility);
            Log(LogLevel::Info, kLogCategory, "Meshlet VIS pipeline online (R32_UINT visibility-ID output)");
        }
    }
    // Its pipeline is made once the visibility buffer exists.
    m_resolveFragmentShader = MakeModule(setup, ShaderStage::Fragment, "meshlet_resolve.frag");
}

// Settles which descriptor set the slot uses, then rewrites all six bindings and refreshes the
// mesh arrays. The set comes from the slot itself, then from m_spareSets, then from the allocator.
// A slot whose buffers are incomplete moves its set to the spares instead, and SlotReady then
// keeps it out of the pass.
bool MeshletRenderer::WriteSlotSet(vulkan::VulkanDevice& device, const MeshletSlots& slots, std::uint32_t slot,
                                   const MainSetAllocator& allocate) {
    if (slot >= kMeshletSlotCount || slots.data[slot].meshlets.empty() || m_setLayout == VK_NULL_HANDLE) {
        return false;
    }
    MeshletGPUBuffers& gpu = slots.buffers[slot];
    bool complete = true;
    for (std::uint32_t i = 0; i < kMeshletSetBindings; ++i) {
        complete = complete && gpu.buffers[i] != nullptr;
    }
    // A set fresh from the pool has never been bound, so the wait is skipped when the slot has no
    // set and there is no spare to reuse.
    if (gpu.set != VK_NULL_HANDLE || !m_spareSets.empty()) {
        // A set is rewritten only once no frame in flight can still read it.
        device.WaitIdle();
    }
    if (!complete) {
        // The set would name buffers that are gone: the slot gives it up.
        if (gpu.set != VK_NULL_HANDLE) {
            m_spareSets.push_back(gpu.set);
            gpu.set = VK_NULL_HANDLE;
        }
        // The mesh arrays are refreshed on this path too, because this slot's element may still
        // name the buffers that went away.
        WriteMeshArraySet(device, slots);
        return false;
    }
    // A slot uploaded again keeps its set; a new one takes a set another slot
    // gave up before it asks the pool.
    if (gpu.set == VK_NULL_HANDLE && !m_spareSets.empty()) {
        gpu.set = m_spareSets.back();
        m_spareSets.pop_back();
    }
    if (gpu.set == VK_NULL_HANDLE) {
        const VkDescriptorSet set = allocate(m_setLayout);
        if (set == VK_NULL_HANDLE) {
            return false;  // the slot stays without a set; the pass skips it
        }
        gpu.set = set;
    }
    std::array<VkDescriptorBufferInfo, kMeshletSetBindings> buffers{};
    std::array<VkWriteDescriptorSet, kMeshletSetBindings> writes{};
    for (std::uint32_t i = 0; i < kMeshletSetBindings; ++i) {
        // Each write keeps a pointer into this array, so it must stay alive and in place until
        // vkUpdateDescriptorSets has run.
        buffers[i] = {gpu.buffers[i]->GetHandle(), 0, VK_WHOLE_SIZE};
        writes[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        writes[i].dstSet = gpu.set;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        writes[i].pBufferInfo = &buffers[i];
    }
    vkUpdateDescriptorSets(device.GetDevice(), kMeshletSetBindings, writes.data(), 0, nullptr);
    WriteMeshArraySet(device, slots);
    return true;
}

// Resets the gather, moves both images into attachment layouts, clears them, gathers and uploads
// the instances, then records one mesh-task draw for each ready instance. The id image ends
// shader-readable again, which is the layout the next call's first barrier expects. The command
// buffer must be recording, with no rendering scope open.
void MeshletRenderer::RecordVisibility(vulkan::VulkanDevice& device, const MeshletFrame& frame,
                                       const MeshletSlots& slots, MeshletGatherInputs gather,
                                       const RendererSettings& settings, core::World* world) {
    // The lambda captures slots by value, so the gather can keep the function after this call
    // without referring to its parameter.
    gather.slotReady = [slots](std::uint32_t slot) { return SlotReady(slots, slot); };
    // This must stay above the early return: a skipped pass then reports no entity as drawn, and
    // IsDrawn cannot repeat last frame's answer.
    m_gather.Restart(gather);  // every meshlet-drawn flag cleared

    const PFN_vkCmdDrawMeshTasksEXT drawMeshTasks = device.GetEntryPoints().cmdDrawMeshTasks;
    // Slot 0, the grid's box, must be ready in static mode as well. Nothing has been recorded yet,
    // so returning here leaves the id image in its shader-readable layout.
    if (!settings.meshletDemo || !m_visibilityPipeline || m_idImage.view == VK_NULL_HANDLE ||
        m_depthImage.view == VK_NULL_HANDLE || !SlotReady(slots, 0) || drawMeshTasks == nullptr || !frame.recording) {
        return;
    }
    // Static mode without a world falls back to the demo grid.
    const bool staticMode = settings.meshletStatic && world != nullptr;
    const VkCommandBuffer cmd = frame.pass.commands;
    const VkImageLayout depthLayout = VisibilityDepthLayout(device.GetCaps());

    // The previous frame's composite may still read the id image and its
    // pass wrote the depth image: both are waited for before the clears.
    std::array<VkImageMemoryBarrier, 2> toAttachments{};
    toAttachments[0] = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    toAttachments[0].srcAccessMask = VK_ACCESS_SHADER_READ_BIT;
    toAttachments[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    toAttachments[0].oldLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    toAttachments[0].newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    toAttachments[0].image = m_idImage.image;
    toAttachments[0].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    toAttachments[1] = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    toAttachments[1].srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    toAttachments[1].dstAccessMask =
        VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    // UNDEFINED lets the driver drop the old depth values, which costs nothing because the pass
    // clears them.
    toAttachments[1].oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    toAttachments[1].newLayout = depthLayout;
    toAttachments[1].image = m_depthImage.image;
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
    colour.imageView = m_idImage.view;
    colour.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    // The id format is an unsigned integer, so the clear value has to go through the uint32
    // member.
    colour.clearValue.color.uint32[0] = 0;
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depth.imageView = m_depthImage.view;
    depth.imageLayout = depthLayout;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    // The next pass clears depth again, so the values need not outlive this one; the ids are
    // stored for the resolve.
    depth.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    depth.clearValue.depthStencil = {1.0f, 0};
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, m_extent};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &colour;
    rendering.pDepthAttachment = &depth;
    vkCmdBeginRendering(cmd, &rendering);
    SetViewportAndScissor(cmd, m_extent);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_visibilityPipeline->GetPipeline());

    // The ids must land where the scene pass draws, jitter included.
    const glm::mat4& viewProj = frame.viewProj;
    // Culling planes come from the same matrix that positions the triangles, so a meshlet is not
    // culled against a different view than the one drawn.
    const core::Frustum frustum = core::Frustum::FromMatrix(viewProj);

    if (staticMode) {
        m_gather.GatherWorld(*world);
    } else {
        m_gather.AddDemoGrid();
    }
    // The buffer is absent until CreateResolveInputs has made it, and the ids are still drawn
    // without it. The whole array is copied, not just Count() records; Restart has put the unused
    // tail back to defaults.
    if (vulkan::VulkanBuffer* instances = m_instanceBuffers[frame.pass.frameSlot].get()) {
        instances->UpdateData(m_gather.Records().data(), kMeshletInstanceArrayBytes, 0);
    }

    // One past the last valid slot, so the first ready instance always binds its set.
    std::uint32_t boundSlot = kMeshletSlotCount;
    // The index i is both the pushed instance id and the record's place in the uploaded array.
    // Skipping an instance must therefore leave the numbering of the others alone.
    for (std::uint32_t i = 0; i < m_gather.Count(); ++i) {
        const GPUMeshletInstance& instance = m_gather.Records()[i];
        const std::uint32_t slot = instance.meshID;
        // Grid instances are not filtered when added, and only slot 0 was checked above, so the
        // sphere's slot may still be without a set.
        if (!SlotReady(slots, slot)) {
            continue;
        }
        // Rebinds only when the slot changes. Neighbouring instances of one mesh share a bind,
        // while the demo grid alternates box and sphere and so binds nine times when both are
        // ready.
        if (slot != boundSlot) {
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_visibilityPipeline->GetLayout(), 0, 1,
                                    &slots.buffers[slot].set, 0, nullptr);
            boundSlot = slot;
        }
        const auto meshletCount = static_cast<std::uint32_t>(slots.data[slot].meshlets.size());
        const MeshletPushConstants push =
            MakeMeshletPush(viewProj, instance.model, frame.cameraPosition, frustum.planes, meshletCount, i);
        // The stage mask has to cover every stage of the layout's push range that these bytes
        // overlap, so it changes together with the pipeline layout.
        vkCmdPushConstants(cmd, m_visibilityPipeline->GetLayout(),
                           VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT | VK_SHADER_STAGE_FRAGMENT_BIT,
                           0, sizeof(push), &push);
        // Rounds up to one task group per 32 meshlets: 32 give 63 / 32 = 1 group and 33 give 64 /
        // 32 = 2. SlotReady rules out a count of 0.
        drawMeshTasks(cmd, (meshletCount + 31) / 32, 1, 1);
    }
    vkCmdEndRendering(cmd);

    // The layout change has to wait until rendering has ended, and it makes the ids visible to
    // fragment shaders that sample them later.
    RecordColorImageBarrier(cmd, m_idImage.image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                            VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                            VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                            VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
}

// Records into the scope the caller already opened, so it begins and ends no rendering itself. It
// leaves its own pipeline, viewport and scissor bound, and later draws must set theirs.
void MeshletRenderer::RecordCubeDemo(vulkan::VulkanDevice& device, const MeshletFrame& frame, const FrameTarget& hdr,
                                     const FrameTarget& normal, const FrameTarget& depth, bool enabled) const {
    const PFN_vkCmdDrawMeshTasksEXT drawMeshTasks = device.GetEntryPoints().cmdDrawMeshTasks;
    // The pipeline writes the HDR and normal formats with D32 depth: the
    // scope's attachments must be exactly those.
    const bool targets = hdr.view != VK_NULL_HANDLE && normal.view != VK_NULL_HANDLE && depth.view != VK_NULL_HANDLE;
    if (!enabled || !m_cubePipeline || drawMeshTasks == nullptr || !targets) {
        return;
    }
    const VkCommandBuffer cmd = frame.pass.commands;
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_cubePipeline->GetPipeline());
    SetViewportAndScissor(cmd, frame.renderSize);
    CubeDemoPushConstants push;
    // The model matrix is a pure translation, so the cube is neither rotated nor scaled.
    push.mvp = frame.viewProj * glm::translate(glm::mat4(1.0f), kCubeDemoPosition);
    push.color = kCubeDemoColour;
    vkCmdPushConstants(cmd, m_cubePipeline->GetLayout(), VK_SHADER_STAGE_MESH_BIT_EXT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof(push), &push);
    // Without a task shader the group counts launch mesh workgroups directly: one group draws the
    // cube.
    drawMeshTasks(cmd, 1, 1, 1);
}

// The GPU must be finished with all of these objects. Descriptor sets are only forgotten here,
// while layouts, pipelines, modules and buffers are released. Handles and flags return to their
// initial state, so a second call finds nothing left to destroy.
void MeshletRenderer::DestroyPipelines(VkDevice device) {
    m_resolvePipeline.reset();
    m_resolvePipelinePending = false;
    m_resolveFragmentShader.reset();
    // Walks pointers to the members rather than copies, so that setting null reaches the members
    // themselves.
    for (VkDescriptorSetLayout* layout : {&m_meshArraySetLayout, &m_resolveInputSetLayout}) {
        if (*layout != VK_NULL_HANDLE) {
            vkDestroyDescriptorSetLayout(device, *layout, nullptr);
        }
        *layout = VK_NULL_HANDLE;
    }
    // The sets go back with their pool.
    m_meshArraySet = VK_NULL_HANDLE;
    // A set allocated later has not been written yet, so its first write needs no wait for the
    // device.
    m_meshArraySetWritten = false;
    m_resolveInputSets = {};
    m_visibilityPipeline.reset();
    m_colourPipeline.reset();
    m_visibilityFragmentShader.reset();
    m_taskShader.reset();
    m_meshShader.reset();
    for (auto& buffer : m_instanceBuffers) {
        buffer.reset();
    }
    DestroyVisibilityBuffer(device);
    if (m_setLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(device, m_setLayout, nullptr);
    }
    // With the layout null, WriteSlotSet refuses every slot until CreatePipelines has run again.
    m_setLayout = VK_NULL_HANDLE;
    m_spareSets.clear();  // returned with their pool
}

// The fragment module made for the cube also served the meshlet colour pipeline, but it is owned
// and released here.
void MeshletRenderer::DestroyCubeDemo() {
    m_cubePipeline.reset();
    m_demoFragmentShader.reset();
    m_cubeMeshShader.reset();
}

}  // namespace kavo::rhi
