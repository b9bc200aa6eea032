// r.reflection.probe.dumpface: mip 0 of one probe face, read back and written
// as a Reinhard-tonemapped RGBA PNG.

#include "engine/rhi/private/probes/reflection_probes.h"

#include <cstring>
#include <vector>

#include "engine/core/log.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/frame/png_file.h"
#include "engine/rhi/private/probes/probe_capture_views.h"
#include "engine/rhi/private/probes/probe_dump_path.h"
#include "engine/rhi/private/probes/probe_face_pixels.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

// At the 256 x 256 face size this is 65,536 texels, and both CPU arrays in DumpFace hold four
// channels for each of them.
constexpr std::uint32_t kFaceTexels = kProbeFaceSize * kProbeFaceSize;
constexpr std::uint64_t kFaceBytes = std::uint64_t{kFaceTexels} * 8;  // RGBA16F: 524,288 bytes

}  // namespace

// The face goes from image layer to staging buffer, to half floats, to 8-bit RGBA, to PNG. The
// arguments are checked before any GPU work, so a refused call leaves the queue and the image
// alone.
bool ReflectionProbes::DumpFace(vulkan::VulkanDevice* device, std::uint32_t probe, std::uint32_t face,
                                const std::string& path) const {
    if (device == nullptr || m_cubeArray.image == VK_NULL_HANDLE) {
        Log(LogLevel::Error, kLogCategory, "CaptureProbeFaceToPNG: no probe image");
        return false;
    }
    // These bounds keep the computed layer inside the array's 24 layers: the highest accepted
    // pair, probe 3 face 5, gives layer 23.
    if (probe >= kMaxReflectionProbes || face >= 6) {
        Log(LogLevel::Error, kLogCategory, "CaptureProbeFaceToPNG: index out of range");
        return false;
    }
    if (!IsProbeDumpPathAllowed(path)) {
        Log(LogLevel::Error, kLogCategory, "CaptureProbeFaceToPNG: refused path {}", path);
        return false;
    }

    // Work already submitted may still be rendering or filtering this image, so the queue is
    // drained before the layer changes layout.
    vulkan::CheckVk(vkQueueWaitIdle(device->GetGraphicsQueue()));
    std::unique_ptr<vulkan::VulkanBuffer> staging =
        device->CreateBuffer(BufferUsage::TransferDestination, kFaceBytes, nullptr);
    if (!staging) {
        return false;
    }
    {
        // SubmitAndWait blocks until the copy has finished, so the staging buffer is filled before
        // it is mapped below.
        vulkan::OneTimeSubmit oneShot(*device);
        if (!oneShot.IsRecording()) {
            return false;
        }
        const VkCommandBuffer cmd = oneShot.Get();
        // Probe 2 face 3, for example, is layer 15.
        const std::uint32_t layer = probe * 6 + face;
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, layer, 1};
        // The old layout has to be the real one, shader-read, where Create leaves every layer;
        // naming UNDEFINED would allow the texels to be discarded.
        RecordImageTransition(cmd, m_cubeArray.image, range, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                              VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
                              VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                              VK_PIPELINE_STAGE_TRANSFER_BIT);
        // The zeroed row length and image height mean tightly packed rows, 2,048 bytes each, which
        // the single memcpy below relies on.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, layer, 1};
        region.imageExtent = {kProbeFaceSize, kProbeFaceSize, 1};
        vkCmdCopyImageToBuffer(cmd, m_cubeArray.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging->GetHandle(), 1,
                               &region);
        // Descriptors of this image declare the shader-read layout, so the layer goes back to it
        // before anything samples the probes again.
        RecordImageTransition(cmd, m_cubeArray.image, range, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
                              VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                              VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        oneShot.SubmitAndWait();
    }

    // 65,536 texels of four 2-byte halves make exactly kFaceBytes.
    std::vector<std::uint16_t> halves(std::size_t{kFaceTexels} * 4);
    const void* mapped = staging->Map();
    if (mapped == nullptr) {
        return false;
    }
    std::memcpy(halves.data(), mapped, kFaceBytes);
    staging->Unmap();
    std::vector<std::uint8_t> rgba(std::size_t{kFaceTexels} * 4);
    TonemapProbeTexels(halves, rgba);

    if (!WritePNGFile(path, kProbeFaceSize, kProbeFaceSize, rgba.data())) {
        Log(LogLevel::Error, kLogCategory, "CaptureProbeFaceToPNG: stbi_write_png failed for {}", path);
        return false;
    }
    Log(LogLevel::Info, kLogCategory, "Captured probe {} face {} to {} (Reinhard-tonemapped)", probe, face, path);
    return true;
}

}  // namespace kavo::rhi
