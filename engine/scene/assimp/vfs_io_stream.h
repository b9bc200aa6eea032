#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <assimp/IOStream.hpp>

namespace kavo::scene {

/// One file handed to the model importer: the whole file in memory and a
/// read position. Read-only: writes store nothing.
class VfsIOStream final : public Assimp::IOStream {
public:
    explicit VfsIOStream(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    ~VfsIOStream() override = default;

    /// Copies whole elements only: min(count, bytes left / size); 0 for size 0.
    size_t Read(void* buffer, size_t size, size_t count) override;
    /// Writes nothing and returns 0.
    size_t Write(const void* buffer, size_t size, size_t count) override;
    /// From the start, the position or the end (any other origin counts as
    /// the end). A target past the file size fails and keeps the position;
    /// the offset is added without wrapping, so a huge offset fails too.
    aiReturn Seek(size_t offset, aiOrigin origin) override;
    size_t Tell() const override { return m_position; }
    size_t FileSize() const override { return m_bytes.size(); }
    void Flush() override {}

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_position = 0;
};

}  // namespace kavo::scene
