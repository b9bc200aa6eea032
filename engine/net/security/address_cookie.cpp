/*
 * Makes and checks address cookies by keyed BLAKE2b hashing. A check recomputes the cookie from
 * the address, port and epoch, so nothing has to be stored per client.
 */
#include "engine/net/security/address_cookie.h"

#include <cstring>

#include <sodium.h>

#include "engine/net/security/crypto.h"

namespace kavo::net {

namespace {

// The hash's personalisation: the cookie context label, zero-padded.
constexpr unsigned char kCookiePersonal[crypto_generichash_blake2b_PERSONALBYTES] = {'K', 'a', 'v', 'o', 'C',
                                                                                     'o', 'o', 'k'};

}  // namespace

std::uint32_t CookieEpoch(double clockSeconds) {
    // Written as a negation so that NaN also gives epoch 0; converting NaN to an integer is
    // undefined.
    if (!(clockSeconds > 0.0)) {
        return 0;
    }
    const double epoch = clockSeconds / kCookieEpochSeconds;
    // A reading of 25 s gives 2.5 and truncates to epoch 2. The clamp keeps the conversion within
    // 32 bits.
    return epoch >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(epoch);
}

AddressCookie MakeAddressCookie(const std::uint8_t* cookieKey, std::uint32_t address, std::uint16_t port,
                                std::uint32_t epoch) {
    static_assert(kCookieBytes >= crypto_generichash_blake2b_BYTES_MIN);
    static_assert(kCookieKeyBytes <= crypto_generichash_blake2b_KEYBYTES_MAX);
    (void)EnsureCryptoInitialized();
    // Copied field by field, 4 + 2 + 4 bytes, so no struct padding gets into the hash.
    std::uint8_t input[10];
    std::memcpy(input, &address, 4);
    std::memcpy(input + 4, &port, 2);
    std::memcpy(input + 6, &epoch, 4);
    AddressCookie cookie{};
    crypto_generichash_blake2b_salt_personal(cookie.data(), cookie.size(), input, sizeof input, cookieKey,
                                             kCookieKeyBytes, nullptr, kCookiePersonal);
    return cookie;
}

bool CheckAddressCookie(const std::uint8_t* cookieKey, const std::uint8_t* cookie, std::uint32_t address,
                        std::uint16_t port, std::uint32_t epoch) {
    const AddressCookie current = MakeAddressCookie(cookieKey, address, port, epoch);
    bool valid = BytesEqual(current.data(), cookie, kCookieBytes);
    // Epoch 0 has no predecessor, and subtracting one would wrap to the largest value.
    if (epoch > 0) {
        const AddressCookie previous = MakeAddressCookie(cookieKey, address, port, epoch - 1);
        // The comparison stands before `|| valid` so that it runs even when the current epoch
        // already matched.
        valid = BytesEqual(previous.data(), cookie, kCookieBytes) || valid;
    }
    return valid;
}

}  // namespace kavo::net
