#pragma once

#include <cstdint>
#include <cstring>

namespace kavo::core {

// Little-endian loads and stores for on-disk formats. The host is x86-64, so
// these are plain copies; memcpy keeps them free of alignment assumptions.

[[nodiscard]] inline std::uint32_t LoadLE32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[nodiscard]] inline std::uint64_t LoadLE64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreLE32(std::uint8_t* p, std::uint32_t v) {
    std::memcpy(p, &v, sizeof v);
}

inline void StoreLE64(std::uint8_t* p, std::uint64_t v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace kavo::core
