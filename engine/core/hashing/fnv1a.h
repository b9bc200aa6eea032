#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavo::core {

inline constexpr std::uint64_t kFnv1a64Offset = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnv1a64Prime = 0x100000001b3ull;

/// Continues a 64-bit FNV-1a hash over the bytes; start from kFnv1a64Offset.
[[nodiscard]] constexpr std::uint64_t Fnv1a64(std::string_view bytes, std::uint64_t hash = kFnv1a64Offset) {
    for (const char c : bytes) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= kFnv1a64Prime;
    }
    return hash;
}

/// Hash functor for name-keyed maps that hash names with 64-bit FNV-1a.
struct Fnv1a64Hash {
    [[nodiscard]] std::size_t operator()(std::string_view text) const noexcept {
        return static_cast<std::size_t>(Fnv1a64(text));
    }
};

}  // namespace kavo::core
