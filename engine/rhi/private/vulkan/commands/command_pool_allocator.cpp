#include "engine/rhi/private/vulkan/commands/command_pool_allocator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kavo::rhi::vulkan {
namespace {

// Sits right before every block: its requested size, and for a block from
// the C heap the pointer malloc returned (null for a pooled block).
struct BlockHeader {
    std::size_t size;
    void* heapBase;
};
static_assert(sizeof(BlockHeader) == 16);

BlockHeader* HeaderOf(void* block) {
    return static_cast<BlockHeader*>(block) - 1;
}

CommandPoolAllocator* Self(void* user) {
    return static_cast<CommandPoolAllocator*>(user);
}

}  // namespace

CommandPoolAllocator::CommandPoolAllocator() {
    m_callbacks.pUserData = this;
    m_callbacks.pfnAllocation = [](void* user, std::size_t size, std::size_t alignment,
                                   VkSystemAllocationScope) -> void* { return Self(user)->Allocate(size, alignment); };
    m_callbacks.pfnReallocation = [](void* user, void* block, std::size_t size, std::size_t alignment,
                                     VkSystemAllocationScope) -> void* {
        return Self(user)->Reallocate(block, size, alignment);
    };
    m_callbacks.pfnFree = [](void* user, void* block) { Self(user)->Free(block); };
}

CommandPoolAllocator::~CommandPoolAllocator() {
    for (std::uint8_t* slab : m_slabs) {
        std::free(slab);
    }
    for (const RecordingSlab& slab : m_recorded) {
        std::free(slab.begin);
    }
    for (const RecordingSlab& slab : m_retired) {
        std::free(slab.begin);
    }
}

std::size_t CommandPoolAllocator::SlabBytes() const {
    std::size_t bytes = m_slabs.size() * kSlabBytes;
    for (const RecordingSlab& slab : m_recorded) {
        bytes += slab.bytes;
    }
    for (const RecordingSlab& slab : m_retired) {
        bytes += slab.bytes;
    }
    return bytes;
}

bool CommandPoolAllocator::InRecordingSlab(const void* block) const {
    const auto* p = static_cast<const std::uint8_t*>(block);
    for (const RecordingSlab& slab : m_recorded) {
        if (p >= slab.begin && p < slab.begin + slab.bytes) {
            return true;
        }
    }
    return false;
}

void* CommandPoolAllocator::AllocateRecorded(std::size_t stride) {
    while (m_recordSlab < m_recorded.size() && m_recorded[m_recordSlab].bytes - m_recordUsed < stride) {
        ++m_recordSlab;
        m_recordUsed = 0;
    }
    if (m_recordSlab == m_recorded.size()) {
        // Each new slab doubles the last, so a recording of any size settles
        // into a handful of them.
        const std::size_t bytes =
            m_recorded.empty() ? kSlabBytes : std::min(m_recorded.back().bytes * 2, kSlabBytes * 64);
        auto* begin = static_cast<std::uint8_t*>(std::aligned_alloc(kGranule, bytes));
        if (begin == nullptr) {
            return nullptr;
        }
        m_recorded.push_back(RecordingSlab{begin, bytes});
        m_recordUsed = 0;
    }
    void* block = m_recorded[m_recordSlab].begin + m_recordUsed + sizeof(BlockHeader);
    m_recordUsed += stride;
    ++m_recordLive;
    return block;
}

void CommandPoolAllocator::FinishReset() {
    if (m_recordLive != 0) {
        // A block of the recording outlived the reset: its slabs cannot be
        // reused wholesale. Every block in them carries its header, so they
        // go over to the free lists, which take the survivors when freed.
        m_retired.insert(m_retired.end(), m_recorded.begin(), m_recorded.end());
        m_recorded.clear();
        m_recordLive = 0;
        m_rewindable = false;
    } else if (m_recordSlab != 0 || m_recordUsed != 0) {
        ++m_rewinds;
        if (m_recorded.size() > 1) {
            // Every block is free: one slab as large as all of them lets the
            // next recording of this size fit in one, and keeps the range
            // check of each free to a single slab.
            std::size_t bytes = 0;
            for (const RecordingSlab& slab : m_recorded) {
                bytes += slab.bytes;
                std::free(slab.begin);
            }
            m_recorded.clear();
            if (auto* begin = static_cast<std::uint8_t*>(std::aligned_alloc(kGranule, bytes))) {
                m_recorded.push_back(RecordingSlab{begin, bytes});
            }
        }
    }
    m_recordSlab = 0;
    m_recordUsed = 0;
    m_recording = m_rewindable;
}

void* CommandPoolAllocator::AllocatePooled(std::size_t sizeClass) {
    if (FreeBlock* block = m_free[sizeClass]) {
        m_free[sizeClass] = block->next;
        return block;
    }
    const std::size_t stride = sizeof(BlockHeader) + sizeClass * kGranule;
    if (m_room < stride) {
        auto* slab = static_cast<std::uint8_t*>(std::aligned_alloc(kGranule, kSlabBytes));
        if (slab == nullptr) {
            return nullptr;
        }
        m_slabs.push_back(slab);
        m_cursor = slab;
        m_room = kSlabBytes;
    }
    void* block = m_cursor + sizeof(BlockHeader);
    m_cursor += stride;
    m_room -= stride;
    return block;
}

void* CommandPoolAllocator::Allocate(std::size_t size, std::size_t alignment) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
        return nullptr;  // Vulkan asks for powers of two only
    }
    if (size <= kMaxPooledBytes && alignment <= kGranule) {
        const std::size_t sizeClass = std::max<std::size_t>(1, (size + kGranule - 1) / kGranule);
        void* block = m_recording ? AllocateRecorded(sizeof(BlockHeader) + sizeClass * kGranule)
                                  : AllocatePooled(sizeClass);
        if (block == nullptr) {
            return nullptr;
        }
        *HeaderOf(block) = BlockHeader{size, nullptr};
        ++m_live;
        return block;
    }
    const std::size_t align = std::max(alignment, kGranule);
    if (size > SIZE_MAX - align - sizeof(BlockHeader)) {
        return nullptr;
    }
    void* base = std::malloc(size + align + sizeof(BlockHeader));
    if (base == nullptr) {
        return nullptr;
    }
    const auto first = reinterpret_cast<std::uintptr_t>(base) + sizeof(BlockHeader);
    void* block = reinterpret_cast<void*>((first + align - 1) & ~(std::uintptr_t{align} - 1));
    *HeaderOf(block) = BlockHeader{size, base};
    ++m_live;
    return block;
}

void* CommandPoolAllocator::Reallocate(void* block, std::size_t size, std::size_t alignment) {
    if (block == nullptr) {
        return Allocate(size, alignment);
    }
    if (size == 0) {
        Free(block);
        return nullptr;
    }
    void* moved = Allocate(size, alignment);
    if (moved == nullptr) {
        return nullptr;  // the old block stays valid, as Vulkan requires
    }
    std::memcpy(moved, block, std::min(size, HeaderOf(block)->size));
    Free(block);
    return moved;
}

void CommandPoolAllocator::Free(void* block) {
    if (block == nullptr) {
        return;
    }
    --m_live;
    if (InRecordingSlab(block)) {
        --m_recordLive;  // reused wholesale once the reset has freed them all
        return;
    }
    const BlockHeader header = *HeaderOf(block);
    if (header.heapBase != nullptr) {
        std::free(header.heapBase);
        return;
    }
    const std::size_t sizeClass = std::max<std::size_t>(1, (header.size + kGranule - 1) / kGranule);
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = m_free[sizeClass];
    m_free[sizeClass] = freed;
}

}  // namespace kavo::rhi::vulkan
