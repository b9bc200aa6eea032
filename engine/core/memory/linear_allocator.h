#pragma once

#include <cstddef>

namespace kavo::core {

/// Bump allocator over one block from the C heap. Allocation is an add and a
/// compare; single frees cost nothing and the whole block comes back at once
/// through Reset. Not thread-safe.
class LinearAllocator {
public:
    /// Takes ownership of a block obtained with malloc (may be null, which
    /// makes every allocation fail) of `capacity` bytes.
    LinearAllocator(void* buffer, std::size_t capacity);
    virtual ~LinearAllocator();
    LinearAllocator(const LinearAllocator&) = delete;
    LinearAllocator& operator=(const LinearAllocator&) = delete;

    /// `size` bytes aligned to `align` (a power of two); null when the block is
    /// exhausted, in which case nothing changes.
    [[nodiscard]] virtual void* Allocate(std::size_t size, std::size_t align);
    /// Does nothing: memory comes back only through Reset.
    virtual void Free(void* pointer);
    /// Hands the whole block out again; every earlier pointer becomes invalid.
    virtual void Reset();
    /// Bytes handed out since the last reset, alignment padding included.
    [[nodiscard]] virtual std::size_t GetUsed() const;

    [[nodiscard]] std::size_t GetCapacity() const { return capacity; }
    [[nodiscard]] const void* GetBuffer() const { return buffer; }

private:
    unsigned char* buffer = nullptr;
    std::size_t capacity = 0;  // bytes
    std::size_t offset = 0;    // bytes
};

}  // namespace kavo::core
