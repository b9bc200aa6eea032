// The renderer's scene pipelines: built for r.scene.lite over the bindless
// array when there is one, at start-up, on a lite switch and on a reload of
// the scene shaders.

#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/scene_pipelines.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

bool Renderer::CreateScenePipeline() {
    if (!device) {
        return false;
    }
    return scenePipelines->Create(MakeFramePassSetup(*this), textureTable->Bindless(),
                                  {vk->textureSetLayout, vk->sceneSetLayout, vk->shadowSetLayout, vk->skySetLayout},
                                  settings.sceneLite);
}

}  // namespace kavo::rhi
