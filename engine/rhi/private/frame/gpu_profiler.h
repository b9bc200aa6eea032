#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "engine/rhi/gpu_profile_records.h"
#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"

namespace kavo::rhi {

/// GPU timestamp profiler: two queries per zone and two per frame in each
/// frame slot, read back without waiting when the slot comes round again, a
/// 60-sample history per zone name and the r.profilegpu table. Owns the
/// query pool and the buffer each frame copies its timestamps into; made
/// once with the device, released at shutdown.
class GpuProfiler {
public:
    static constexpr std::uint32_t kFramesInFlight = 2;

    GpuProfiler();
    ~GpuProfiler();
    GpuProfiler(const GpuProfiler&) = delete;
    GpuProfiler& operator=(const GpuProfiler&) = delete;

    /// The query pool for both frame slots and its read-back buffer, when the
    /// device has usable timestamps; logs which it was.
    void Create(vulkan::VulkanDevice& device);
    /// Releases the pool and the read-back buffer; timestamps are unusable after.
    void Destroy(VkDevice device);

    /// Resets the slot's queries and writes the frame's first timestamp.
    void BeginFrame(const FramePassContext& frame);
    /// Writes the frame's last timestamp and records the copy of the slot's
    /// timestamps into the read-back buffer (outside any rendering scope).
    void EndFrame(const FramePassContext& frame);
    /// Starts a timed zone in the frame's slot; -1 without timestamps or past 44 zones.
    std::int32_t BeginZone(const FramePassContext& frame, const char* name);
    /// Ends a zone by its index; nothing for -1.
    void EndZone(const FramePassContext& frame, std::int32_t zone);
    /// Folds the timestamps a slot recorded two frames ago into the profile
    /// (without waiting) and runs the r.profilegpu.auto countdown.
    void Readback(VkDevice device, std::uint32_t slot, std::int32_t& autoReportFrames);

    /// Appends one timing to the name's 60-sample history and one table row.
    void RecordSample(const char* name, std::uint8_t depth, double ms);
    /// The r.profilegpu table.
    [[nodiscard]] std::string Format() const;

    [[nodiscard]] bool TimestampsUsable() const { return m_timestampsUsable; }
    /// Lets the table be checked without a device.
    void SetTimestampsUsable(bool usable) { m_timestampsUsable = usable; }
    [[nodiscard]] double TimestampPeriodNs() const { return m_timestampPeriodNs; }
    [[nodiscard]] VkQueryPool QueryPool() const { return m_queryPool; }
    /// Null when the timings are asked of the driver instead.
    [[nodiscard]] vulkan::VulkanBuffer* ReadbackBuffer() const { return m_readback.get(); }
    /// Zones the slot's last recording began.
    [[nodiscard]] std::uint32_t ZoneCount(std::uint32_t slot) const { return m_zoneCounts[slot]; }
    /// Nesting of the frame being recorded.
    [[nodiscard]] std::uint32_t ZoneDepth() const { return m_zoneDepth; }
    /// Rows of the last read-back frame.
    [[nodiscard]] const std::vector<GPUProfileRow>& Rows() const { return m_rows; }
    /// The histories by zone name; benchmarks clear them between runs.
    [[nodiscard]] std::map<std::string, GPUProfileHistory>& History() { return m_history; }
    [[nodiscard]] const std::map<std::string, GPUProfileHistory>& History() const { return m_history; }

private:
    /// The copy of the slot's timestamps into the read-back buffer.
    void RecordTimestampCopy(VkCommandBuffer cmd, std::uint32_t slot);

    double m_timestampPeriodNs = 0.0;
    bool m_timestampsUsable = false;
    VkQueryPool m_queryPool = VK_NULL_HANDLE;  // GPU timestamps of both frame slots
    // Each frame copies its timestamps here on the GPU, so the next use of
    // its slot reads them from memory instead of asking the driver.
    std::unique_ptr<vulkan::VulkanBuffer> m_readback;
    std::array<bool, kFramesInFlight> m_queriesWritten{};
    std::array<bool, kFramesInFlight> m_resultsCopied{};  // the slot's copy into the read-back buffer was recorded
    std::array<std::uint32_t, kFramesInFlight> m_zoneCounts{};
    std::array<std::array<GPUZoneRecord, kMaxGPUZones>, kFramesInFlight> m_zones{};
    std::uint32_t m_zoneDepth = 0;  // nesting of the frame being recorded
    std::map<std::string, GPUProfileHistory> m_history;
    std::vector<GPUProfileRow> m_rows;  // rows of the last read-back frame
};

}  // namespace kavo::rhi
