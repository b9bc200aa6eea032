/*
 * Checks that an address cookie is bound to the key, address, port and epoch it was made with.
 * MakeAddressCookie builds it from these, CheckAddressCookie is given the same values again with
 * the current epoch, and CookieEpoch turns a clock in seconds into that epoch.
 */
#include "engine/net/security/address_cookie.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "engine/net/security/crypto.h"

namespace kavo::net {
namespace {

TEST(AddressCookieTest, ValidOnlyForItsAddressPortAndKey) {
    std::array<std::uint8_t, kCookieKeyBytes> key{};
    std::array<std::uint8_t, kCookieKeyBytes> otherKey{};
    RandomBytes(key.data(), key.size());
    RandomBytes(otherKey.data(), otherKey.size());
    const std::uint32_t loopback = htonl(0x7F000001);
    const AddressCookie cookie = MakeAddressCookie(key.data(), loopback, 40000, 5);
    // The cookie is deterministic, so a server can recompute it instead of storing one per client.
    EXPECT_EQ(cookie, MakeAddressCookie(key.data(), loopback, 40000, 5));
    EXPECT_TRUE(CheckAddressCookie(key.data(), cookie.data(), loopback, 40000, 5));
    EXPECT_FALSE(CheckAddressCookie(key.data(), cookie.data(), loopback, 40001, 5));
    EXPECT_FALSE(CheckAddressCookie(key.data(), cookie.data(), htonl(0x7F000002), 40000, 5));
    EXPECT_FALSE(CheckAddressCookie(otherKey.data(), cookie.data(), loopback, 40000, 5));
}

TEST(AddressCookieTest, ValidInItsEpochAndTheNextOnly) {
    std::array<std::uint8_t, kCookieKeyBytes> key{};
    RandomBytes(key.data(), key.size());
    const std::uint32_t loopback = htonl(0x7F000001);
    const AddressCookie cookie = MakeAddressCookie(key.data(), loopback, 40000, 5);
    // A cookie from epoch 5 is refused in 4, accepted in 5 and 6, and refused again from 7.
    EXPECT_FALSE(CheckAddressCookie(key.data(), cookie.data(), loopback, 40000, 4));
    EXPECT_TRUE(CheckAddressCookie(key.data(), cookie.data(), loopback, 40000, 6));
    EXPECT_FALSE(CheckAddressCookie(key.data(), cookie.data(), loopback, 40000, 7));
    const AddressCookie first = MakeAddressCookie(key.data(), loopback, 40000, 0);
    // Epoch 0 has no predecessor, so the check must not depend on one.
    EXPECT_TRUE(CheckAddressCookie(key.data(), first.data(), loopback, 40000, 0));
    EXPECT_NE(first, cookie);

    // Epochs of the server's clock: 10 s each, so a cookie lives 10 to 20 s.
    struct Case {
        double clock;
        std::uint32_t epoch;
    };
    // The clock is divided by 10 and rounded down, so 25.0 gives 2. Negative times clamp to 0 and
    // huge ones to the largest epoch, because converting an out-of-range double to an integer is
    // undefined.
    for (const Case c : {Case{-1.0, 0}, Case{0.0, 0}, Case{9.999, 0}, Case{10.0, 1}, Case{25.0, 2}, Case{1e30, 0xFFFFFFFFu}}) {
        EXPECT_EQ(CookieEpoch(c.clock), c.epoch) << c.clock;
    }
    EXPECT_EQ(kCookieLifetimeSeconds, 20.0);
}

}  // namespace
}  // namespace kavo::net
