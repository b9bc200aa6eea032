// The task shader's culling with hand-made meshlets, drawn by the visibility
// pipeline into a small id image on the validation device: a meshlet without
// a usable cone (cutoff 1) is never cone-culled, one seen from behind its
// cone is culled inside the frustum, one whose sphere lies outside a plane
// is culled although its triangles are on screen. Also the per-slot meshlet
// sets: rewritten in place on a re-upload, none after a failed allocation.

#include <gtest/gtest.h>

#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/math/frustum.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/meshes/meshlet_builder.h"
#include "engine/rhi/private/meshlets/meshlet_push_constants.h"
#include "engine/rhi/private/meshlets/meshlet_renderer.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/private/vulkan/resources/vulkan_texture.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/renderer_gpu_fixture.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

constexpr std::uint32_t kWidth = 64;
constexpr std::uint32_t kHeight = 16;
constexpr std::uint32_t kSlot = 400;  // a runtime slot no other test uses

class MeshletCullTest : public RendererGpuTest {
protected:
    void SetUp() override {
        RendererGpuTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        if (!renderer->device->GetCaps().meshShader) {
            GTEST_SKIP() << "no mesh shaders on this device";
        }
        if (!renderer->meshlets->VisibilityPipeline()) {
            ASSERT_TRUE(renderer->SetupMeshShaderPipeline());
        }
        ASSERT_NE(renderer->meshlets->VisibilityPipeline(), nullptr);
    }
    void TearDown() override {
        if (renderer != nullptr) {
            renderer->device->WaitIdle();
            for (std::uint32_t slot : {kSlot, kSlot + 1}) {
                for (auto& buffer : renderer->vk->meshletBuffers[slot].buffers) {
                    buffer.reset();
                }
                renderer->vk->meshletData[slot] = {};
            }
        }
        RendererGpuTest::TearDown();
    }

    // Slot kSlot gets four one-quad meshlets side by side across the view,
    // each with the sphere and cone given; every quad is drawn with both
    // windings so one of them faces the camera whatever the cull mode.
    void MakeMeshlets(const std::vector<glm::vec4>& spheres, const std::vector<glm::vec4>& cones) {
        std::vector<glm::vec4> positions;
        std::vector<GPUMeshletDesc> meshlets;
        std::vector<std::uint32_t> vertIndices;
        std::vector<std::uint32_t> primPacked;
        for (std::size_t k = 0; k < spheres.size(); ++k) {
            const float x0 = -4.0f + 2.0f * static_cast<float>(k) + 0.2f;
            const float x1 = x0 + 1.6f;
            GPUMeshletDesc d;
            d.vertexOffset = static_cast<std::uint32_t>(vertIndices.size());
            d.vertexCount = 4;
            d.triangleOffset = static_cast<std::uint32_t>(primPacked.size());
            d.triangleCount = 4;
            d.boundingSphere = spheres[k];
            d.cone = cones[k];
            meshlets.push_back(d);
            for (const glm::vec2 corner :
                 {glm::vec2(x0, -0.8f), glm::vec2(x1, -0.8f), glm::vec2(x1, 0.8f), glm::vec2(x0, 0.8f)}) {
                vertIndices.push_back(static_cast<std::uint32_t>(positions.size()));
                positions.emplace_back(corner, 5.0f, 0.0f);
            }
            for (const std::uint32_t packed :
                 {0u | 1u << 8 | 2u << 16, 0u | 2u << 8 | 3u << 16, 0u | 2u << 8 | 1u << 16, 0u | 3u << 8 | 2u << 16}) {
                primPacked.push_back(packed);
            }
        }
        const std::vector<glm::vec2> uvs(positions.size(), glm::vec2(0.0f));
        const std::vector<glm::vec4> normals(positions.size(), glm::vec4(0.0f, 0.0f, -1.0f, 0.0f));
        auto& buffers = renderer->vk->meshletBuffers[kSlot].buffers;
        const auto make = [this](const void* data, std::size_t bytes) {
            return renderer->device->CreateBuffer(BufferUsage::Storage | BufferUsage::GpuOnly, bytes, data);
        };
        buffers[0] = make(positions.data(), positions.size() * sizeof(glm::vec4));
        buffers[1] = make(meshlets.data(), meshlets.size() * sizeof(GPUMeshletDesc));
        buffers[2] = make(vertIndices.data(), vertIndices.size() * 4);
        buffers[3] = make(primPacked.data(), primPacked.size() * 4);
        buffers[4] = make(uvs.data(), uvs.size() * sizeof(glm::vec2));
        buffers[5] = make(normals.data(), normals.size() * sizeof(glm::vec4));
        renderer->device->ReleasePendingUploads(true);
        renderer->vk->meshletData[kSlot].meshlets.resize(spheres.size());
        ASSERT_TRUE(renderer->WriteMeshletDescriptorSet(kSlot));
    }

    // Draws slot kSlot once with the visibility pipeline from the origin
    // looking down +z; returns the id of each quad's centre pixel.
    std::vector<std::uint32_t> DrawAndReadQuadIds(std::uint32_t meshletCount) {
        vulkan::VulkanDevice& device = *renderer->device;
        OwnedImageDesc idDesc;
        idDesc.format = VK_FORMAT_R32_UINT;
        idDesc.extent = {kWidth, kHeight, 1};
        idDesc.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
        OwnedImage id = CreateOwnedImage(device, idDesc);
        OwnedImageDesc depthDesc = idDesc;
        depthDesc.format = VK_FORMAT_D32_SFLOAT;
        depthDesc.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
        depthDesc.aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
        OwnedImage depth = CreateOwnedImage(device, depthDesc);
        auto readback = device.CreateBuffer(BufferUsage::TransferDestination, kWidth * kHeight * 4, nullptr);

        const glm::mat4 viewProj = glm::orthoLH_ZO(-4.0f, 4.0f, -1.0f, 1.0f, 0.1f, 100.0f);
        const core::Frustum frustum = core::Frustum::FromMatrix(viewProj);
        const MeshletPushConstants push =
            MakeMeshletPush(viewProj, glm::mat4(1.0f), glm::vec3(0.0f), frustum.planes, meshletCount, 3);
        const vulkan::VulkanMeshShaderPipeline& pipeline = *renderer->meshlets->VisibilityPipeline();
        {
            vulkan::OneTimeSubmit oneShot(device);
            const VkCommandBuffer cmd = oneShot.Get();
            std::array<VkImageMemoryBarrier, 2> barriers{};
            for (VkImageMemoryBarrier& b : barriers) {
                b = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
                b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
                b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
            }
            barriers[0].image = id.image;
            barriers[0].newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            barriers[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
            barriers[0].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            barriers[1].image = depth.image;
            barriers[1].newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
            barriers[1].dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
            barriers[1].subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
            vkCmdPipelineBarrier(
                cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, 0, 0,
                nullptr, 0, nullptr, 2, barriers.data());
            VkRenderingAttachmentInfo colour{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
            colour.imageView = id.view;
            colour.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
            colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
            VkRenderingAttachmentInfo depthAttachment{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
            depthAttachment.imageView = depth.view;
            depthAttachment.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
            depthAttachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
            depthAttachment.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
            depthAttachment.clearValue.depthStencil = {1.0f, 0};
            VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
            rendering.renderArea = {{0, 0}, {kWidth, kHeight}};
            rendering.layerCount = 1;
            rendering.colorAttachmentCount = 1;
            rendering.pColorAttachments = &colour;
            rendering.pDepthAttachment = &depthAttachment;
            vkCmdBeginRendering(cmd, &rendering);
            const VkViewport viewport{0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight), 0.0f, 1.0f};
            vkCmdSetViewport(cmd, 0, 1, &viewport);
            vkCmdSetScissor(cmd, 0, 1, &rendering.renderArea);
            vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.GetPipeline());
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.GetLayout(), 0, 1,
                                    &renderer->vk->meshletBuffers[kSlot].set, 0, nullptr);
            vkCmdPushConstants(
                cmd, pipeline.GetLayout(),
                VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                sizeof(push), &push);
            device.GetEntryPoints().cmdDrawMeshTasks(cmd, (meshletCount + 31) / 32, 1, 1);
            vkCmdEndRendering(cmd);
            VkImageMemoryBarrier toCopy = barriers[0];
            toCopy.oldLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            toCopy.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
            toCopy.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
            toCopy.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
            vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
                                 0, nullptr, 0, nullptr, 1, &toCopy);
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {kWidth, kHeight, 1};
            vkCmdCopyImageToBuffer(cmd, id.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback->GetHandle(), 1,
                                   &region);
            oneShot.SubmitAndWait();
        }
        std::vector<std::uint32_t> pixels(kWidth * kHeight);
        EXPECT_TRUE(readback->ReadbackData(pixels.data(), pixels.size() * 4, 0));
        DestroyOwnedImage(device.GetDevice(), id);
        DestroyOwnedImage(device.GetDevice(), depth);
        std::vector<std::uint32_t> centres;
        for (std::uint32_t k = 0; k < 4; ++k) {
            centres.push_back(pixels[(kHeight / 2) * kWidth + k * (kWidth / 4) + kWidth / 8]);
        }
        return centres;
    }
};

TEST_F(MeshletCullTest, TaskShaderCullsByFrustumAndNormalCone) {
    // Spheres sit on their quads except the last, whose sphere is moved far
    // outside the left plane while its quad stays on screen.
    const std::vector<glm::vec4> spheres = {
        {-3.0f, 0.0f, 5.0f, 1.2f}, {-1.0f, 0.0f, 5.0f, 1.2f}, {1.0f, 0.0f, 5.0f, 1.2f}, {-50.0f, 0.0f, 5.0f, 1.2f}};
    const std::vector<glm::vec4> cones = {
        {0.0f, 0.0f, 1.0f, 1.0f},   // facing away, but cutoff 1: no usable cone, drawn
        {0.0f, 0.0f, 1.0f, 0.5f},   // seen from behind its cone: culled though inside the frustum
        {0.0f, 0.0f, -1.0f, 0.5f},  // facing the camera: drawn
        {0.0f, 0.0f, -1.0f, 1.0f},  // outside the frustum: culled
    };
    MakeMeshlets(spheres, cones);
    const std::vector<std::uint32_t> ids = DrawAndReadQuadIds(4);
    ASSERT_EQ(ids.size(), 4u);
    ASSERT_NE(ids[0], 0u);
    EXPECT_EQ(DecodeVisibilityId(ids[0]).meshlet, 0u);
    EXPECT_EQ(DecodeVisibilityId(ids[0]).instance, 3u);
    EXPECT_LT(DecodeVisibilityId(ids[0]).triangle, 4u);
    EXPECT_EQ(ids[1], 0u);
    ASSERT_NE(ids[2], 0u);
    EXPECT_EQ(DecodeVisibilityId(ids[2]).meshlet, 2u);
    EXPECT_EQ(ids[3], 0u);

    // The same meshlets all in view with no usable cones: every quad is drawn,
    // so the two culled above were culled by the task shader, not lost.
    MakeMeshlets({spheres[0], spheres[1], spheres[2], {3.0f, 0.0f, 5.0f, 1.2f}},
                 std::vector<glm::vec4>(4, glm::vec4(0.0f, 0.0f, 1.0f, 1.0f)));
    const std::vector<std::uint32_t> all = DrawAndReadQuadIds(4);
    for (std::uint32_t k = 0; k < 4; ++k) {
        ASSERT_NE(all[k], 0u) << k;
        EXPECT_EQ(DecodeVisibilityId(all[k]).meshlet, k);
    }
    // A count of 3 leaves the fourth meshlet to no invocation.
    EXPECT_EQ(DrawAndReadQuadIds(3)[3], 0u);
}

// A slot uploaded again keeps its one set; a failed allocation leaves a new
// slot without one, and the slot's later write gets one.
TEST_F(MeshletCullTest, MeshletSetsAreReusedAndAFailedAllocationLeavesNone) {
    const MeshData box = MeshData::CreateBox(1.0f);
    ASSERT_TRUE(renderer->UploadMesh(kSlot, box));
    const VkDescriptorSet first = renderer->vk->meshletBuffers[kSlot].set;
    ASSERT_NE(first, VK_NULL_HANDLE);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(renderer->UploadMesh(kSlot, MeshData::CreateSphere(8, 4, 0.5f)));
        EXPECT_EQ(renderer->vk->meshletBuffers[kSlot].set, first) << i;
    }

    const PFN_vkAllocateDescriptorSets original = renderer->vk->allocateDescriptorSets;
    renderer->vk->allocateDescriptorSets = [](VkDevice, const VkDescriptorSetAllocateInfo*, VkDescriptorSet*) {
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    };
    LogCapture log;
    ASSERT_TRUE(renderer->UploadMesh(kSlot + 1, box));
    renderer->vk->allocateDescriptorSets = original;
    EXPECT_EQ(renderer->vk->meshletBuffers[kSlot + 1].set, VK_NULL_HANDLE);
    EXPECT_FALSE(renderer->vk->meshletData[kSlot + 1].meshlets.empty());
    EXPECT_TRUE(renderer->WriteMeshletDescriptorSet(kSlot + 1));
    EXPECT_NE(renderer->vk->meshletBuffers[kSlot + 1].set, VK_NULL_HANDLE);

    // Refusals: past the last slot, a slot without meshlets.
    EXPECT_FALSE(renderer->WriteMeshletDescriptorSet(569));
    EXPECT_FALSE(renderer->WriteMeshletDescriptorSet(kSlot + 2));
    ReleaseMeshBuffers();
}

}  // namespace
}  // namespace kavo::test
