#pragma once

// Two GPU timestamps around commands a benchmark times on its own, outside
// the renderer's profiler: a query pool of two, reset and written at the top
// and the bottom of the pipe in the benchmark's command buffer, read back
// after its submission has finished.

#include <vulkan/vulkan.h>

#include <cstdint>

namespace kavo::bench {

class GpuTimestampPair {
public:
    explicit GpuTimestampPair(VkDevice device) : m_device(device) {
        VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
        info.queryType = VK_QUERY_TYPE_TIMESTAMP;
        info.queryCount = 2;
        m_ready = vkCreateQueryPool(m_device, &info, nullptr, &m_pool) == VK_SUCCESS;
    }
    ~GpuTimestampPair() {
        if (m_ready) {
            vkDestroyQueryPool(m_device, m_pool, nullptr);
        }
    }
    GpuTimestampPair(const GpuTimestampPair&) = delete;
    GpuTimestampPair& operator=(const GpuTimestampPair&) = delete;

    /// False when the pool could not be made.
    [[nodiscard]] bool Ready() const { return m_ready; }

    /// Resets the pair and writes the first timestamp, before the timed commands.
    void Begin(VkCommandBuffer cmd) const {
        vkCmdResetQueryPool(cmd, m_pool, 0, 2);
        vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, m_pool, 0);
    }

    /// Writes the second timestamp, after the timed commands.
    void End(VkCommandBuffer cmd) const { vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, m_pool, 1); }

    /// The milliseconds between the two (ticks of `periodNs` nanoseconds),
    /// waiting for them; false when they could not be read, and then `ms` is
    /// what two zero timestamps give.
    bool ReadMs(double periodNs, double& ms) const {
        std::uint64_t stamps[2] = {};
        const VkResult result = vkGetQueryPoolResults(m_device, m_pool, 0, 2, sizeof(stamps), stamps,
                                                      sizeof(std::uint64_t),
                                                      VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
        ms = static_cast<double>(stamps[1] - stamps[0]) * periodNs * 1e-6;
        return result == VK_SUCCESS;
    }

private:
    VkDevice m_device = VK_NULL_HANDLE;
    VkQueryPool m_pool = VK_NULL_HANDLE;
    bool m_ready = false;
};

}  // namespace kavo::bench
