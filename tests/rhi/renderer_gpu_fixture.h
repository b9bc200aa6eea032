#pragma once

// A renderer on its own headless validation device with its descriptor
// infrastructure, shared by the tests of one executable (device creation on
// lavapipe is slow), and a fixture that fails a test on validation errors.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/commands/vulkan_fence.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"
#include "tests/common/validation_log.h"
#include "tests/rhi/hdr_readback.h"
#include "tests/rhi/shared_renderer_test.h"

namespace kavo::test {

class SharedRendererEnvironment : public ::testing::Environment {
public:
    static rhi::Renderer* Get() {
        if (!s_renderer && !s_tried) {
            s_tried = true;
            auto renderer = std::make_unique<rhi::Renderer>();
            rhi::vulkan::VulkanDeviceDesc desc;
            desc.headless = true;
            desc.validation = true;
            renderer->device = rhi::vulkan::VulkanDevice::Create(desc);
            if (renderer->device && renderer->CreateDescriptorInfrastructure()) {
                // As at start-up, texture 0 is the white fallback.
                const std::uint8_t white[4] = {255, 255, 255, 255};
                rhi::TextureDesc whiteDesc;
                whiteDesc.width = 1;
                whiteDesc.height = 1;
                whiteDesc.pixels = white;
                if (renderer->CreateGPUTexture(whiteDesc) == 0) {
                    s_renderer = std::move(renderer);
                }
            }
        }
        return s_renderer.get();
    }
    void TearDown() override {
        if (!s_renderer) {
            return;
        }
        rhi::Renderer& r = *s_renderer;
        r.device->WaitIdle();
        r.textureTable->Entries().clear();
        r.DestroyDescriptorInfrastructure();
        // Made with the infrastructure but owned by the shadow maps.
        if (r.vk->shadowSetLayout != VK_NULL_HANDLE) {
            vkDestroyDescriptorSetLayout(r.device->GetDevice(), r.vk->shadowSetLayout, nullptr);
            r.vk->shadowSetLayout = VK_NULL_HANDLE;
        }
        for (rhi::SceneFrameBuffers& b : r.sceneBuffers) {
            b.clusterRanges.reset();
            b.lightIndices.reset();
            b.clusterOccupancy.reset();
        }
        s_renderer.reset();
    }

private:
    static inline std::unique_ptr<rhi::Renderer> s_renderer;
    static inline bool s_tried = false;
};

inline ::testing::Environment* const kSharedRendererEnvironment =
    ::testing::AddGlobalTestEnvironment(new SharedRendererEnvironment);

class RendererGpuTest : public SharedRendererTest<SharedRendererEnvironment> {
protected:
    /// Releases the mesh buffers a test made on the shared renderer and forgets
    /// its runtime meshes, so the next test starts from the built-in slots.
    void ReleaseMeshBuffers() {
        renderer->device->WaitIdle();
        renderer->DestroyMeshBLAS();
        renderer->DestroyMeshletBuffers();
        renderer->meshes->DestroySlotBuffers();
        renderer->meshes->DestroyMegabuffers();
        for (rhi::MeshSlot& slot : renderer->meshes->Slots()) {
            slot.megabufferVertexBase = -1;
            slot.inMegabuffer = false;
        }
        renderer->meshes->Skinned().fill(false);
        renderer->meshes->RuntimeMeshCounter() = rhi::Renderer::kBuiltinMeshCount;
    }

    /// Copies one mip level of a shader-readable colour image (4 bytes per
    /// texel) back to the host, leaving it shader-readable.
    std::vector<std::uint8_t> ReadLevel(VkImage image, std::uint32_t level, std::uint32_t width, std::uint32_t height) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
        const ImageUse use{VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                           VK_ACCESS_SHADER_READ_BIT};
        if (!CopyImageRegion(*renderer->device, image, use, {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1}, {0, 0, 0},
                             {width, height, 1}, out.data(), out.size())) {
            return {};
        }
        return out;
    }
};

}  // namespace kavo::test
