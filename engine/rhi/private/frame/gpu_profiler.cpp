/*
 * Times the frame and its named zones on the GPU and turns the results into table rows. Each slot
 * owns a block of queries: 0 and 1 hold the frame's start and end, 2 + 2z and 3 + 2z those of zone
 * z. For one slot the order is Readback once its fence has signalled, then BeginFrame, the zones
 * and EndFrame, which copies the block to host-visible memory. Readback passes the differences to
 * RecordSample, and Format prints the rows that leaves. Until Create succeeds, the recording calls
 * do nothing.
 */
#include "engine/rhi/private/frame/gpu_profiler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/log.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/frame/frame_rules.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"

namespace kavo::rhi {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

GpuProfiler::GpuProfiler() = default;
GpuProfiler::~GpuProfiler() = default;

void GpuProfiler::Create(vulkan::VulkanDevice& device) {
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(device.GetPhysicalDevice(), &properties);
    // A period of 0 means no timestamp support, and the second limit promises timestamps on all
    // graphics and compute queues.
    if (properties.limits.timestampPeriod > 0.0f && properties.limits.timestampComputeAndGraphics == VK_TRUE) {
        m_timestampPeriodNs = static_cast<double>(properties.limits.timestampPeriod);
        VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
        info.queryType = VK_QUERY_TYPE_TIMESTAMP;
        info.queryCount = kFramesInFlight * kQueriesPerFrameSlot;
        if (vulkan::CheckVk(vkCreateQueryPool(device.GetDevice(), &info, nullptr, &m_queryPool)) == VK_SUCCESS) {
            m_timestampsUsable = true;
            Log(LogLevel::Info, kLogCategory, "GPU timestamp pool created (period={}ns)", m_timestampPeriodNs);
            // Without it the timings are asked of the driver, as they were.
            m_readback = device.CreateBuffer(BufferUsage::TransferDestination,
                                             kFramesInFlight * kQueriesPerFrameSlot * sizeof(std::uint64_t), nullptr);
            // A buffer that cannot be mapped is dropped, which sends Readback down its
            // vkGetQueryPoolResults path.
            if (m_readback && m_readback->Map() == nullptr) {
                m_readback.reset();
            }
        } else {
            // The handle is not to be relied on after a failed creation; null keeps Destroy from
            // passing it to Vulkan.
            m_queryPool = VK_NULL_HANDLE;
            Log(LogLevel::Warning, kLogCategory, "Failed to create GPU timestamp pool");
        }
    } else {
        Log(LogLevel::Warning, kLogCategory, "Device does not support timestamp queries");
    }
}

// The GPU must be done with both slots before this runs, since recorded commands refer to the pool
// and the buffer. A second call finds nothing left to release.
void GpuProfiler::Destroy(VkDevice device) {
    m_readback.reset();
    if (m_queryPool != VK_NULL_HANDLE) {
        vkDestroyQueryPool(device, m_queryPool, nullptr);
        m_queryPool = VK_NULL_HANDLE;
    }
    m_timestampsUsable = false;
}

void GpuProfiler::BeginFrame(const FramePassContext& frame) {
    if (!m_timestampsUsable) {
        return;
    }
    const std::uint32_t slot = frame.frameSlot;
    const std::uint32_t base = slot * kQueriesPerFrameSlot;
    // Vulkan requires a query to be reset before it is written again, and the reset must be
    // recorded outside a rendering scope. Zeroing the zone count below discards what Readback
    // needs for this slot, so Readback has to come first.
    vkCmdResetQueryPool(frame.commands, m_queryPool, base, kQueriesPerFrameSlot);
    vkCmdWriteTimestamp(frame.commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, m_queryPool, base);
    m_queriesWritten[slot] = true;
    m_zoneCounts[slot] = 0;
    m_zoneDepth = 0;
}

void GpuProfiler::EndFrame(const FramePassContext& frame) {
    if (!m_timestampsUsable) {
        return;
    }
    vkCmdWriteTimestamp(frame.commands, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, m_queryPool,
                        frame.frameSlot * kQueriesPerFrameSlot + 1);
    // Comes after the last timestamp because the copy waits for every query it covers. A zone that
    // was begun but not ended would leave one unwritten, so each needs its EndZone before this
    // point.
    RecordTimestampCopy(frame.commands, frame.frameSlot);
}

std::int32_t GpuProfiler::BeginZone(const FramePassContext& frame, const char* name) {
    if (!m_timestampsUsable) {
        return -1;
    }
    const std::uint32_t slot = frame.frameSlot;
    // A refused zone leaves the depth alone, and EndZone ignores its -1, so nesting stays balanced
    // when the slot is full.
    if (m_zoneCounts[slot] >= kMaxGPUZones) {
        return -1;
    }
    const std::uint32_t zone = m_zoneCounts[slot]++;
    // The name is read again only at the slot's Readback, so the string must live until then, as a
    // literal does.
    m_zones[slot][zone] = GPUZoneRecord{name, static_cast<std::uint8_t>(std::min<std::uint32_t>(m_zoneDepth, 255))};
    ++m_zoneDepth;
    vkCmdWriteTimestamp(frame.commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, m_queryPool,
                        slot * kQueriesPerFrameSlot + 2 + 2 * zone);
    return static_cast<std::int32_t>(zone);
}

void GpuProfiler::EndZone(const FramePassContext& frame, std::int32_t zone) {
    if (zone < 0 || !m_timestampsUsable) {
        return;
    }
    // The depth follows call order rather than the index, so zones should end innermost first for
    // the indentation to be right. The timestamp below goes by index: zone 2 ends in query 7.
    if (m_zoneDepth > 0) {
        --m_zoneDepth;
    }
    const std::uint32_t slot = frame.frameSlot;
    vkCmdWriteTimestamp(frame.commands, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, m_queryPool,
                        slot * kQueriesPerFrameSlot + 3 + 2 * static_cast<std::uint32_t>(zone));
}

void GpuProfiler::Readback(VkDevice device, std::uint32_t slot, std::int32_t& autoReportFrames) {
    if (!m_timestampsUsable || !m_queriesWritten[slot]) {
        return;
    }
    const std::uint32_t zones = m_zoneCounts[slot];
    // Only the queries in use are read: 3 zones make 8 values.
    const std::uint32_t count = 2 * zones + 2;
    std::array<std::uint64_t, kQueriesPerFrameSlot> results{};
    if (m_readback) {
        // The slot's fence has signalled: the copy its recording made is in memory.
        if (!m_resultsCopied[slot]) {
            return;  // that recording copied nothing: the previous rows stay
        }
        // Cleared so that one recording is not folded into the history twice.
        m_resultsCopied[slot] = false;
        const auto* copied = static_cast<const std::uint64_t*>(m_readback->Map());
        std::memcpy(results.data(), copied + static_cast<std::size_t>(slot) * kQueriesPerFrameSlot,
                    count * sizeof(std::uint64_t));
    } else if (vkGetQueryPoolResults(device, m_queryPool, slot * kQueriesPerFrameSlot, count,
                                     count * sizeof(std::uint64_t), results.data(), sizeof(std::uint64_t),
                                     VK_QUERY_RESULT_64_BIT) != VK_SUCCESS) {
        return;  // not ready yet: the previous rows stay
    }
    // Cleared only once new results are in hand; the early returns above also leave the countdown
    // untouched.
    m_rows.clear();
    RecordSample("Frame", 0, TimestampDeltaMs(results[0], results[1], m_timestampPeriodNs));
    for (std::uint32_t z = 0; z < zones; ++z) {
        const GPUZoneRecord& record = m_zones[slot][z];
        RecordSample(record.name, static_cast<std::uint8_t>(record.depth + 1),
                     TimestampDeltaMs(results[2 + 2 * z], results[3 + 2 * z], m_timestampPeriodNs));
    }
    // A negative count means no report is pending. A count of 1 drops to 0 at this readback and to
    // -1 at the next, which logs the table; 0 logs at once.
    if (autoReportFrames >= 0) {
        --autoReportFrames;
        if (autoReportFrames < 0) {
            Log(LogLevel::Info, kLogCategory, "r.profilegpu report:\n{}", Format());
        }
    }
}

void GpuProfiler::RecordTimestampCopy(VkCommandBuffer cmd, std::uint32_t slot) {
    if (!m_readback) {
        return;
    }
    const std::uint32_t count = 2 * m_zoneCounts[slot] + 2;
    const VkDeviceSize offset = static_cast<VkDeviceSize>(slot) * kQueriesPerFrameSlot * sizeof(std::uint64_t);
    // The copy waits on the GPU for every timestamp of the frame.
    vkCmdCopyQueryPoolResults(cmd, m_queryPool, slot * kQueriesPerFrameSlot, count, m_readback->GetHandle(), offset,
                              sizeof(std::uint64_t), VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
    // Makes the copied values visible to the CPU; waiting on the fence alone does not make
    // transfer writes available to host reads.
    VkBufferMemoryBarrier toHost{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
    toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.buffer = m_readback->GetHandle();
    toHost.offset = offset;
    toHost.size = count * sizeof(std::uint64_t);
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &toHost, 0,
                         nullptr);
    m_resultsCopied[slot] = true;
}

// The history is a ring: after 60 samples the next one overwrites the oldest. Until it is full,
// the valid samples are the first count entries, so the loop below covers exactly those. A name
// used twice in a frame adds two samples to one history and gets two rows.
void GpuProfiler::RecordSample(const char* name, std::uint8_t depth, double ms) {
    const std::string key = name != nullptr ? name : "";
    GPUProfileHistory& history = m_history[key];
    history.samples[history.nextIndex] = static_cast<float>(ms);
    history.nextIndex = (history.nextIndex + 1) % kGPUProfileHistoryLength;
    history.count = std::min(history.count + 1, kGPUProfileHistoryLength);
    float sum = 0.0f;
    // Starts near the largest float so that the first sample replaces it.
    float min = 3.4e38f;
    float max = 0.0f;
    for (std::uint32_t i = 0; i < history.count; ++i) {
        sum += history.samples[i];
        min = std::min(min, history.samples[i]);
        max = std::max(max, history.samples[i]);
    }
    const float avg = sum / static_cast<float>(history.count);
    m_rows.push_back(GPUProfileRow{key, static_cast<float>(ms), avg, min, max, depth});
}

std::string GpuProfiler::Format() const {
    if (!m_timestampsUsable) {
        return "GPU timestamps unavailable on this device";
    }
    if (m_rows.empty()) {
        return "no GPU timings yet (render a frame first)";
    }
    std::array<char, 160> line{};
    std::snprintf(line.data(), line.size(), "%-26s %8s %8s %8s %8s", "pass (ms)", "last", "avg", "min", "max");
    std::string text = line.data();
    for (const GPUProfileRow& row : m_rows) {
        // Deep nesting cannot push the name column below zero width.
        const int indent = 2 * static_cast<int>(row.depth);
        // Indent and name share 26 columns, which keeps the numbers aligned: depth 3 gives 6
        // spaces and a 20-wide name. The width only pads, so a longer name pushes its numbers
        // right, and snprintf cuts the row at the size of the line buffer.
        const int width = std::max(0, 26 - indent);
        std::snprintf(line.data(), line.size(), "\n%*s%-*s %8.3f %8.3f %8.3f %8.3f", indent, "", width,
                      row.name.c_str(), static_cast<double>(row.last), static_cast<double>(row.avg),
                      static_cast<double>(row.min), static_cast<double>(row.max));
        text += line.data();
    }
    return text;
}

}  // namespace kavo::rhi
