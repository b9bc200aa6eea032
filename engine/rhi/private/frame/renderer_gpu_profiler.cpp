// GPU timestamp profiler: two queries per zone and two per frame in each
// frame slot, read back without waiting when the slot comes round again, a
// 60-sample history per zone name and the r.profilegpu table.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "engine/core/log.h"
#include "engine/rhi/private/frame/frame_rules.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

std::int32_t Renderer::BeginGPUZone(const char* name) {
    if (!timestampsUsable || !frameRecording) {
        return -1;
    }
    const std::uint32_t slot = frameIndex;
    if (gpuZoneCounts[slot] >= kMaxGPUZones) {
        return -1;
    }
    const std::uint32_t zone = gpuZoneCounts[slot]++;
    gpuZones[slot][zone] = GPUZoneRecord{name, static_cast<std::uint8_t>(std::min<std::uint32_t>(gpuZoneDepth, 255))};
    ++gpuZoneDepth;
    vkCmdWriteTimestamp(frameCommandBuffers[slot]->GetHandle(), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                        vk->timestampQueryPool, slot * kQueriesPerFrameSlot + 2 + 2 * zone);
    return static_cast<std::int32_t>(zone);
}

void Renderer::EndGPUZone(std::int32_t zone) {
    if (zone < 0 || !timestampsUsable || !frameRecording) {
        return;
    }
    if (gpuZoneDepth > 0) {
        --gpuZoneDepth;
    }
    const std::uint32_t slot = frameIndex;
    vkCmdWriteTimestamp(frameCommandBuffers[slot]->GetHandle(), VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
                        vk->timestampQueryPool, slot * kQueriesPerFrameSlot + 3 + 2 * static_cast<std::uint32_t>(zone));
}

void Renderer::ReadbackGPUTimings(std::uint32_t slot) {
    if (!timestampsUsable || !gpuQueriesWritten[slot]) {
        return;
    }
    const std::uint32_t zones = gpuZoneCounts[slot];
    const std::uint32_t count = 2 * zones + 2;
    std::array<std::uint64_t, kQueriesPerFrameSlot> results{};
    if (vk->timestampReadback) {
        // The slot's fence has signalled: the copy its recording made is in memory.
        if (!gpuResultsCopied[slot]) {
            return;  // that recording copied nothing: the previous rows stay
        }
        gpuResultsCopied[slot] = false;
        const auto* copied = static_cast<const std::uint64_t*>(vk->timestampReadback->Map());
        std::memcpy(results.data(), copied + static_cast<std::size_t>(slot) * kQueriesPerFrameSlot,
                    count * sizeof(std::uint64_t));
    } else if (vkGetQueryPoolResults(device->GetDevice(), vk->timestampQueryPool, slot * kQueriesPerFrameSlot, count,
                                     count * sizeof(std::uint64_t), results.data(), sizeof(std::uint64_t),
                                     VK_QUERY_RESULT_64_BIT) != VK_SUCCESS) {
        return;  // not ready yet: the previous rows stay
    }
    gpuProfileRows.clear();
    RecordGPUProfileSample("Frame", 0, TimestampDeltaMs(results[0], results[1], timestampPeriodNs));
    for (std::uint32_t z = 0; z < zones; ++z) {
        const GPUZoneRecord& record = gpuZones[slot][z];
        RecordGPUProfileSample(record.name, static_cast<std::uint8_t>(record.depth + 1),
                               TimestampDeltaMs(results[2 + 2 * z], results[3 + 2 * z], timestampPeriodNs));
    }
    if (settings.profileGpuAutoFrames >= 0) {
        --settings.profileGpuAutoFrames;
        if (settings.profileGpuAutoFrames < 0) {
            Log(LogLevel::Info, kLogCategory, "r.profilegpu report:\n{}", FormatGPUProfile());
        }
    }
}

void Renderer::RecordTimestampCopy(VkCommandBuffer cmd, std::uint32_t slot) {
    if (!vk->timestampReadback) {
        return;
    }
    const std::uint32_t count = 2 * gpuZoneCounts[slot] + 2;
    const VkDeviceSize offset = static_cast<VkDeviceSize>(slot) * kQueriesPerFrameSlot * sizeof(std::uint64_t);
    // The copy waits on the GPU for every timestamp of the frame.
    vkCmdCopyQueryPoolResults(cmd, vk->timestampQueryPool, slot * kQueriesPerFrameSlot, count,
                              vk->timestampReadback->GetHandle(), offset, sizeof(std::uint64_t),
                              VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
    VkBufferMemoryBarrier toHost{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
    toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.buffer = vk->timestampReadback->GetHandle();
    toHost.offset = offset;
    toHost.size = count * sizeof(std::uint64_t);
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &toHost, 0,
                         nullptr);
    gpuResultsCopied[slot] = true;
}

void Renderer::RecordGPUProfileSample(const char* name, std::uint8_t depth, double ms) {
    const std::string key = name != nullptr ? name : "";
    GPUProfileHistory& history = gpuProfileHistory[key];
    history.samples[history.nextIndex] = static_cast<float>(ms);
    history.nextIndex = (history.nextIndex + 1) % kGPUProfileHistoryLength;
    history.count = std::min(history.count + 1, kGPUProfileHistoryLength);
    float sum = 0.0f;
    float min = 3.4e38f;
    float max = 0.0f;
    for (std::uint32_t i = 0; i < history.count; ++i) {
        sum += history.samples[i];
        min = std::min(min, history.samples[i]);
        max = std::max(max, history.samples[i]);
    }
    const float avg = sum / static_cast<float>(history.count);
    gpuProfileRows.push_back(GPUProfileRow{key, static_cast<float>(ms), avg, min, max, depth});
}

std::string Renderer::FormatGPUProfile() const {
    if (!timestampsUsable) {
        return "GPU timestamps unavailable on this device";
    }
    if (gpuProfileRows.empty()) {
        return "no GPU timings yet (render a frame first)";
    }
    std::array<char, 160> line{};
    std::snprintf(line.data(), line.size(), "%-26s %8s %8s %8s %8s", "pass (ms)", "last", "avg", "min", "max");
    std::string text = line.data();
    for (const GPUProfileRow& row : gpuProfileRows) {
        // Deep nesting cannot push the name column below zero width.
        const int indent = 2 * static_cast<int>(row.depth);
        const int width = std::max(0, 26 - indent);
        std::snprintf(line.data(), line.size(), "\n%*s%-*s %8.3f %8.3f %8.3f %8.3f", indent, "", width,
                      row.name.c_str(), static_cast<double>(row.last), static_cast<double>(row.avg),
                      static_cast<double>(row.min), static_cast<double>(row.max));
        text += line.data();
    }
    return text;
}

void Renderer::SetShadowMapResolution(std::uint32_t size) {
    if (initialized) {
        Log(LogLevel::Warning, kLogCategory, "SetShadowMapResolution({}) ignored: call before Initialize()", size);
        return;
    }
    settings.shadowMapResolution = RoundShadowMapResolution(size);
}

}  // namespace kavo::rhi
