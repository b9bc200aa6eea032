#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kavo::net {

/// Appends little-endian values to a byte vector it does not own (a
/// message's write buffer, or any payload being built).
class ByteWriter {
public:
    explicit ByteWriter(std::vector<std::uint8_t>& out) : m_out(&out) {}

    // Inline: serializers call these once per field, many times a frame.
    void WriteU8(std::uint8_t value) { m_out->push_back(value); }
    void WriteU16(std::uint16_t value) { WriteBytes(&value, sizeof value); }
    void WriteU32(std::uint32_t value) { WriteBytes(&value, sizeof value); }
    /// The four bytes of the IEEE-754 single.
    void WriteF32(float value) { WriteBytes(&value, sizeof value); }
    void WriteBytes(const void* data, std::size_t count) {
        if (count == 0) {
            return;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        m_out->insert(m_out->end(), bytes, bytes + count);
    }

    [[nodiscard]] std::vector<std::uint8_t>& Buffer() { return *m_out; }

private:
    std::vector<std::uint8_t>* m_out;
};

}  // namespace kavo::net
