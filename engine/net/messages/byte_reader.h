#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace kavo::net {

/// Reads little-endian values from a payload it does not own. Reads never
/// leave the payload: a value that does not fit reads as zero (an empty
/// string) and moves the position to the end, so a truncated payload decodes
/// to zero-valued trailing fields.
class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(data != nullptr ? size : 0) {}

    // Inline: deserializers call these once per field, many times a frame.
    [[nodiscard]] std::uint8_t ReadU8() { return Read<std::uint8_t>(); }
    [[nodiscard]] std::uint16_t ReadU16() { return Read<std::uint16_t>(); }
    [[nodiscard]] std::uint32_t ReadU32() { return Read<std::uint32_t>(); }
    [[nodiscard]] float ReadF32() { return Read<float>(); }
    /// Copies `count` bytes; when fewer remain, writes `count` zero bytes.
    void ReadBytes(void* destination, std::size_t count) { (void)Take(destination, count); }
    /// A u32 length, then that many bytes; empty when they are not all there.
    [[nodiscard]] std::string ReadString();
    /// Moves past `count` bytes (to the end when fewer remain).
    void Skip(std::size_t count);

    [[nodiscard]] std::size_t Position() const { return m_position; }
    [[nodiscard]] std::size_t Size() const { return m_size; }
    [[nodiscard]] std::size_t Remaining() const { return m_size - m_position; }
    [[nodiscard]] bool AtEnd() const { return m_position >= m_size; }
    /// The unread bytes.
    [[nodiscard]] const std::uint8_t* Current() const { return m_data + m_position; }

private:
    // True (and advanced) when `count` bytes were copied into `out`; else
    // `out` is zeroed and the position moves to the end.
    bool Take(void* out, std::size_t count) {
        if (Remaining() < count) {
            m_position = m_size;
            std::memset(out, 0, count);
            return false;
        }
        if (count > 0) {
            std::memcpy(out, m_data + m_position, count);
        }
        m_position += count;
        return true;
    }
    template <typename T>
    T Read() {
        T value{};
        (void)Take(&value, sizeof value);
        return value;
    }

    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_position = 0;
};

}  // namespace kavo::net
