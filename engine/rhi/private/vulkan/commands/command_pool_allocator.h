#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

namespace kavo::rhi::vulkan {

/// The host allocator one command pool hands to the driver. A software
/// driver allocates every recorded command on the host and frees them all at
/// each reset; with the C heap, that churn (tens of thousands of small blocks
/// per frame, and the merging of them the heap does on a later large
/// request) cost more than the recording itself.
///
/// Blocks of at most kMaxPooledBytes, aligned to at most 16 bytes, asked for
/// while a recording is open (between StartRecording and the next reset) are
/// bumped out of recording slabs; freeing one only counts it, without
/// touching its memory, and when a reset has freed them all (FinishReset)
/// the slabs are reused from their start, merged into one. Should a driver keep one past a
/// reset, the slabs are left to the per-size free lists, which serve every
/// later recording of this pool too. Other small
/// blocks come from per-size free lists carved out of slabs; larger or more
/// aligned blocks from the C heap.
///
/// Not thread-safe: Vulkan synchronises a pool and its command buffers
/// externally, and the driver calls these callbacks only from commands on
/// them. Must outlive the pool it was given to.
class CommandPoolAllocator {
public:
    static constexpr std::size_t kMaxPooledBytes = 1024;
    static constexpr std::size_t kSlabBytes = 64 * 1024;

    CommandPoolAllocator();
    ~CommandPoolAllocator();
    CommandPoolAllocator(const CommandPoolAllocator&) = delete;
    CommandPoolAllocator& operator=(const CommandPoolAllocator&) = delete;

    /// The callbacks to pass to vkCreateCommandPool and vkDestroyCommandPool.
    [[nodiscard]] const VkAllocationCallbacks* Callbacks() const { return &m_callbacks; }

    [[nodiscard]] void* Allocate(std::size_t size, std::size_t alignment);
    [[nodiscard]] void* Reallocate(void* block, std::size_t size, std::size_t alignment);
    void Free(void* block);

    /// Called right after the pool's command buffer was reset: reuses the
    /// recording slabs when the reset freed every block of the recording,
    /// and opens the next recording.
    void FinishReset();

    /// Blocks handed out and not yet freed.
    [[nodiscard]] std::size_t LiveBlocks() const { return m_live; }
    /// Bytes held in slabs (free-list slabs and recording slabs).
    [[nodiscard]] std::size_t SlabBytes() const;
    /// Times the recording slabs were reused from their start.
    [[nodiscard]] std::size_t Rewinds() const { return m_rewinds; }

private:
    static constexpr std::size_t kGranule = 16;
    static constexpr std::size_t kClasses = kMaxPooledBytes / kGranule;

    struct FreeBlock {
        FreeBlock* next;
    };

    struct RecordingSlab {
        std::uint8_t* begin;
        std::size_t bytes;
    };

    void* AllocatePooled(std::size_t sizeClass);
    void* AllocateRecorded(std::size_t stride);
    [[nodiscard]] bool InRecordingSlab(const void* block) const;

    VkAllocationCallbacks m_callbacks{};
    FreeBlock* m_free[kClasses + 1] = {};
    std::vector<std::uint8_t*> m_slabs;  // free-list slabs, kSlabBytes each
    std::uint8_t* m_cursor = nullptr;    // unused room at the end of the newest one
    std::size_t m_room = 0;
    std::size_t m_live = 0;

    bool m_recording = false;               // between FinishReset and the next reset
    bool m_rewindable = true;               // false once a recording block outlived a reset
    std::vector<RecordingSlab> m_recorded;  // growing sizes, in use order
    std::vector<RecordingSlab> m_retired;   // recording slabs handed to the free lists
    std::size_t m_recordSlab = 0;           // the one being bumped
    std::size_t m_recordUsed = 0;           // bytes bumped in it
    std::size_t m_recordLive = 0;           // recording blocks not yet freed
    std::size_t m_rewinds = 0;
};

}  // namespace kavo::rhi::vulkan
