#include "engine/net/address_cookie.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "engine/net/crypto.h"

namespace kavo::net {
namespace {

TEST(AddressCookieTest, ValidOnlyForItsAddressPortAndKey) {
    std::array<std::uint8_t, kCookieKeyBytes> key{};
    std::array<std::uint8_t, kCookieKeyBytes> otherKey{};
    RandomBytes(key.data(), key.size());
    RandomBytes(otherKey.data(), otherKey.size());
    const std::uint32_t loopback = htonl(0x7F000001);
    const AddressCookie cookie = MakeAddressCookie(key.data(), loopback, 40000);
    EXPECT_EQ(cookie, MakeAddressCookie(key.data(), loopback, 40000));
    EXPECT_TRUE(CheckAddressCookie(key.data(), cookie.data(), loopback, 40000));
    EXPECT_FALSE(CheckAddressCookie(key.data(), cookie.data(), loopback, 40001));
    EXPECT_FALSE(CheckAddressCookie(key.data(), cookie.data(), htonl(0x7F000002), 40000));
    EXPECT_FALSE(CheckAddressCookie(otherKey.data(), cookie.data(), loopback, 40000));
}

}  // namespace
}  // namespace kavo::net
