#include "engine/net/security/crypto.h"

#include <sodium.h>

namespace kavo::net {

bool EnsureCryptoInitialized() {
    // sodium_init answers 1 when the library was already initialised, which
    // is as good as initialising it here.
    static const bool initialized = sodium_init() >= 0;
    return initialized;
}

std::string BytesToHex(const std::uint8_t* bytes, std::size_t n) {
    std::string hex(n * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, n);
    hex.pop_back();
    return hex;
}

bool HexToBytes(std::string_view hex, std::uint8_t* out, std::size_t n) {
    if (hex.size() != n * 2) {
        return false;
    }
    std::size_t decoded = 0;
    // Without an end pointer the decoder fails unless it consumes every digit.
    return sodium_hex2bin(out, n, hex.data(), hex.size(), nullptr, &decoded, nullptr) == 0 && decoded == n;
}

void RandomBytes(void* out, std::size_t n) {
    (void)EnsureCryptoInitialized();
    randombytes_buf(out, n);
}

void WipeBytes(void* data, std::size_t n) {
    sodium_memzero(data, n);
}

bool BytesEqual(const void* a, const void* b, std::size_t n) {
    return sodium_memcmp(a, b, n) == 0;
}

}  // namespace kavo::net
