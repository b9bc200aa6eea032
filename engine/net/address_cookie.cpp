/*
 * Derives a cookie from a client's address and port with keyed BLAKE2b, and checks one by deriving
 * it again. Nothing is stored per client, because the same key, address and port give the same
 * bytes.
 */
#include "engine/net/address_cookie.h"

#include <cstring>

#include <sodium.h>

#include "engine/net/crypto.h"

namespace kavo::net {

namespace {

// The hash's personalisation: the cookie context label, zero-padded.
constexpr unsigned char kCookiePersonal[crypto_generichash_blake2b_PERSONALBYTES] = {'K', 'a', 'v', 'o', 'C',
                                                                                     'o', 'o', 'k'};

}  // namespace

AddressCookie MakeAddressCookie(const std::uint8_t* cookieKey, std::uint32_t address, std::uint16_t port) {
    // A size outside libsodium's limits stops the build here instead of failing the hash call.
    static_assert(kCookieBytes >= crypto_generichash_blake2b_BYTES_MIN);
    static_assert(kCookieKeyBytes <= crypto_generichash_blake2b_KEYBYTES_MAX);
    (void)EnsureCryptoInitialized();
    std::uint8_t input[6];
    // Packed without padding: the address fills bytes 0 to 3, the port bytes 4 and 5.
    std::memcpy(input, &address, 4);
    std::memcpy(input + 4, &port, 2);
    AddressCookie cookie{};
    crypto_generichash_blake2b_salt_personal(cookie.data(), cookie.size(), input, sizeof input, cookieKey,
                                             kCookieKeyBytes, nullptr, kCookiePersonal);
    return cookie;
}

bool CheckAddressCookie(const std::uint8_t* cookieKey, const std::uint8_t* cookie, std::uint32_t address,
                        std::uint16_t port) {
    const AddressCookie expected = MakeAddressCookie(cookieKey, address, port);
    // The caller's cookie must have kCookieBytes readable bytes.
    return BytesEqual(expected.data(), cookie, kCookieBytes);
}

}  // namespace kavo::net
