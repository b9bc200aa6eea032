#include "engine/core/memory/frame_allocator.h"

#include <cstdlib>

namespace kavo::core {

std::unique_ptr<LinearAllocator>& FrameAllocator::Get() {
    static std::unique_ptr<LinearAllocator> allocator;
    return allocator;
}

bool FrameAllocator::Init(std::size_t capacity) {
    // malloc(0) may return null; ask for at least one byte so a zero-capacity
    // allocator still counts as installed.
    void* block = std::malloc(capacity != 0 ? capacity : 1);
    if (block == nullptr) {
        return false;
    }
    Get() = std::make_unique<LinearAllocator>(block, capacity);
    return true;
}

}  // namespace kavo::core
