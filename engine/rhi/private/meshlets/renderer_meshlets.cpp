// The renderer's meshlet family: the inputs it gathers for the passes, the
// start-up step that registers the mesh-shader commands, and the slot sets
// the mesh upload asks for.

#include <utility>
#include <vector>

#include "engine/rhi/private/composite/composite_pass.h"
#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/frame/taa_jitter.h"
#include "engine/rhi/private/meshlets/meshlet_commands.h"
#include "engine/rhi/private/meshlets/meshlet_resolve_pipeline.h"
#include "engine/rhi/private/meshlets/renderer_meshlet_inputs.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/shadows/shadow_maps.h"
#include "engine/rhi/private/textures/environment_bindings.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/bindless_texture_registry.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

// Pairs the two per-slot tables, the meshlet data and the GPU buffers with their descriptor set.
// The same slot number indexes both, which is why the set-writing loop in SetupMeshShaderPipeline
// can test one table against the other.
MeshletSlots MeshletSlotsOf(Renderer& renderer) {
    return MeshletSlots{renderer.vk->meshletData, renderer.vk->meshletBuffers};
}

// Reads through composite, textureTable, shadows and vk without testing them, so all four must
// exist before the call.
MeshletSceneSets MeshletSceneSetsOf(const Renderer& renderer) {
    const RendererVulkanObjects& vk = *renderer.vk;
    MeshletSceneSets scene;
    scene.fullScreenVertexShader = renderer.composite->VertexShader();
    scene.sceneLayout = vk.sceneSetLayout;
    // Scene sets are kept per frame slot, so the gathered result belongs to the current
    // frameIndex; gather it again for the next frame rather than keeping it.
    scene.sceneSet = vk.sceneSets[renderer.frameIndex];
    scene.bindlessLayout = renderer.textureTable->BindlessSetLayout();
    scene.bindlessSet = renderer.textureTable->BindlessSet();
    scene.shadowLayout = vk.shadowSetLayout;
    scene.shadowSet = renderer.shadows->Set();
    scene.skyLayout = vk.skySetLayout;
    scene.skySet = vk.skySet;
    return scene;
}

MeshletFrame MeshletFrameOf(const Renderer& renderer) {
    MeshletFrame frame;
    frame.pass = CurrentFramePass(renderer);
    frame.recording = renderer.frameSlots.recording;
    // The jitter goes into the returned matrix alone; lastViewProj stays unjittered for its other
    // readers.
    frame.viewProj = JitterViewProjection(renderer.lastViewProj, renderer.taaJitter);
    frame.cameraPosition = renderer.lastCameraPosition;
    frame.renderSize = {renderer.renderWidth, renderer.renderHeight};
    return frame;
}

MeshletGatherInputs MeshletGatherInputsOf(Renderer& renderer) {
    MeshletGatherInputs inputs;
    inputs.layerMask = renderer.renderLayerMask;
    inputs.defaultTextureSlot = DefaultTextureSlot(renderer);
    inputs.cameraPosition = renderer.lastCameraPosition;
    inputs.viewportHeight = static_cast<float>(renderer.renderHeight);
    inputs.pom = renderer.settings.pom;
    const std::int32_t parallaxHeightTextureId = renderer.textureTable->Builtins().parallaxHeightTextureId;
    // A negative id means there is no height texture, and parallaxHeightSlot then keeps its
    // default. The test must come before the cast: -1 would turn into 4294967295 and be looked up
    // as a texture id.
    if (parallaxHeightTextureId >= 0) {
        inputs.parallaxHeightSlot =
            renderer.GetTextureBindlessSlot(static_cast<std::uint32_t>(parallaxHeightTextureId));
    }
    inputs.materialMetallic = renderer.settings.materialMetallic;
    inputs.materialRoughness = renderer.settings.materialRoughness;
    inputs.materialTransmission = renderer.settings.materialTransmission;
    // Holds the renderer by reference and looks the slot up at call time, so these inputs must not
    // outlive the renderer.
    inputs.textureBindlessSlot = [&renderer](std::uint32_t id) { return renderer.GetTextureBindlessSlot(id); };
    return inputs;
}

// The returned allocator reads the pool when it is called, not when it is made, and like the
// texture lookup it must not outlive the renderer. A failed allocation comes back as a null set.
MeshletRenderer::MainSetAllocator MeshletMainSetAllocatorOf(Renderer& renderer) {
    return [&renderer](VkDescriptorSetLayout layout) {
        VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        allocate.descriptorPool = renderer.vk->descriptorPool;
        allocate.descriptorSetCount = 1;
        allocate.pSetLayouts = &layout;
        VkDescriptorSet set = VK_NULL_HANDLE;
        if (vulkan::CheckVk(static_cast<VkResult>(renderer.AllocateDescriptorSets(&allocate, &set))) != VK_SUCCESS) {
            // The cast gives both returns the same type; the lambda's return type is deduced, and
            // a bare VK_NULL_HANDLE need not match VkDescriptorSet.
            return static_cast<VkDescriptorSet>(VK_NULL_HANDLE);
        }
        return set;
    };
}

bool MakeMeshletResolvePipeline(Renderer& renderer) {
    // Checked first because MeshletSceneSetsOf dereferences vk.
    if (!renderer.device || !renderer.vk) {
        return false;
    }
    return renderer.meshlets->MakeResolvePipeline(*renderer.device, MeshletSceneSetsOf(renderer));
}

// True means the cube demo exists and the commands are registered; it does not promise a colour
// pipeline, whose absence only skips the slot sets. If the cube demo fails, no command is
// registered.
bool Renderer::SetupMeshShaderPipeline() {
    if (!device) {
        return false;
    }
    const FramePassSetup setup = MakeFramePassSetup(*this);
    if (!meshlets->CreateCubeDemo(setup)) {
        return false;
    }
    std::vector<Command> commands = MakeMeshShaderCommands();
    // Registered by copy ahead of the pipelines, so the list still holds this command until the
    // erase below.
    RegisterRendererCommand(commands[0].name, commands[0].help, commands[0].body);

    meshlets->CreatePipelines(setup);
    if (meshlets->HasColourPipeline()) {
        for (std::uint32_t slot = 0; slot < kMeshSlotCount; ++slot) {
            // Catches up slots that already hold meshlets but got no set; slots with a set are
            // left alone. A failed write is ignored, so the remaining slots still get theirs.
            if (!vk->meshletData[slot].meshlets.empty() && vk->meshletBuffers[slot].set == VK_NULL_HANDLE) {
                (void)WriteMeshletDescriptorSet(slot);
            }
        }
    }
    // Drops the command registered above, so that the bulk registration does not add it a second
    // time.
    commands.erase(commands.begin());
    RegisterRendererCommands(std::move(commands));
    return true;
}

// Here meshId is the slot number. A set that does not exist yet can be taken from the main pool
// through the allocator passed along.
bool Renderer::WriteMeshletDescriptorSet(std::uint32_t meshId) {
    if (!device) {
        return false;
    }
    return meshlets->WriteSlotSet(*device, MeshletSlotsOf(*this), meshId, MeshletMainSetAllocatorOf(*this));
}

void Renderer::WriteVisibilityDescriptors() {
    if (!device || !vk || !meshlets->HasVisibilityImage()) {
        return;
    }
    // The composite's own set is remade with the HDR target; during a resize
    // the list still names the freed one until the environment writers run.
    vk->environmentSets[static_cast<std::size_t>(EnvironmentSet::Composite)] = vk->hdrEnvironmentSet;
    // Runs after the composite entry is replaced, since it writes through the list; that
    // replacement stays in environmentSets afterwards.
    meshlets->WriteVisibilityBinding(device->GetDevice(), vk->environmentSets, kVisibilityBinding);
}

}  // namespace kavo::rhi
