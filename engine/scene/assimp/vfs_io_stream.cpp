/*
 * Serves reads from a byte vector in memory; Read and Seek both keep m_position between 0 and the
 * file size, which their subtractions rely on.
 */
#include "engine/scene/assimp/vfs_io_stream.h"

#include <cstring>

namespace kavo::scene {

size_t VfsIOStream::Read(void* buffer, size_t size, size_t count) {
    if (size == 0) {
        return 0;
    }
    const std::size_t left = m_bytes.size() - m_position;
    // Dividing, unlike count * size, cannot overflow. With 10 bytes left, size 4 and count 5 this
    // gives 2 elements, and the position moves by 8.
    const std::size_t elements = count < left / size ? count : left / size;
    if (elements > 0) {
        std::memcpy(buffer, m_bytes.data() + m_position, elements * size);
    }
    m_position += elements * size;
    return elements;
}

size_t VfsIOStream::Write(const void*, size_t, size_t) {
    return 0;
}

aiReturn VfsIOStream::Seek(size_t offset, aiOrigin origin) {
    std::size_t base = m_bytes.size();
    if (origin == aiOrigin_SET) {
        base = 0;
    } else if (origin == aiOrigin_CUR) {
        base = m_position;
    }
    // base never exceeds the size, so this compares without overflow.
    if (offset > m_bytes.size() - base) {
        return aiReturn_FAILURE;
    }
    m_position = base + offset;
    return aiReturn_SUCCESS;
}

}  // namespace kavo::scene
