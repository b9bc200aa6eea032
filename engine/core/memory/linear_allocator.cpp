#include "engine/core/memory/linear_allocator.h"

#include <cassert>
#include <cstdlib>

namespace kavo::core {

LinearAllocator::LinearAllocator(void* block, std::size_t size)
    : buffer(static_cast<unsigned char*>(block)), capacity(block != nullptr ? size : 0) {}

LinearAllocator::~LinearAllocator() {
    std::free(buffer);
    buffer = nullptr;
}

void* LinearAllocator::Allocate(std::size_t size, std::size_t align) {
    assert(align != 0 && (align & (align - 1)) == 0 && "alignment must be a power of two");
    // Both checks are written so that huge sizes or alignments cannot wrap
    // around and hand out memory past the block.
    if (offset > static_cast<std::size_t>(-1) - (align - 1)) {
        return nullptr;
    }
    const std::size_t start = (offset + align - 1) & ~(align - 1);
    if (start > capacity || size > capacity - start) {
        return nullptr;
    }
    offset = start + size;
    return buffer + start;
}

void LinearAllocator::Free(void* /*pointer*/) {}

void LinearAllocator::Reset() {
    offset = 0;
}

std::size_t LinearAllocator::GetUsed() const {
    return offset;
}

}  // namespace kavo::core
