/*
 * Checks the small crypto helpers: hex conversion both ways, random bytes, comparison and wiping.
 */
#include "engine/net/security/crypto.h"

#include <gtest/gtest.h>

#include <array>

namespace kavo::net {
namespace {

TEST(CryptoTest, HexRoundTripsAndRefusesAnythingButExactlyTwoDigitsPerByte) {
    ASSERT_TRUE(EnsureCryptoInitialized());
    // Initialization may be repeated; later calls must report success too.
    EXPECT_TRUE(EnsureCryptoInitialized());
    const std::uint8_t bytes[] = {0x00, 0xAB, 0x7F, 0xFF};
    EXPECT_EQ(BytesToHex(bytes, sizeof bytes), "00ab7fff");
    EXPECT_EQ(BytesToHex(bytes, 0), "");

    const std::string key(64, 'a');
    std::array<std::uint8_t, 32> out{};
    EXPECT_TRUE(HexToBytes(key, out.data(), out.size()));
    EXPECT_EQ(out[0], 0xAA);
    // Upper and lower case digits are both read, while BytesToHex writes lower case.
    EXPECT_TRUE(HexToBytes("00AB7fFF", out.data(), 4));
    EXPECT_EQ(BytesToHex(out.data(), 4), "00ab7fff");

    // The first three have the wrong length for 32 bytes. The next three have the right 64
    // characters but include one that is not a hex digit, so a decoder that skips separators would
    // fail here.
    for (const std::string& bad : {std::string(66, 'a'), std::string(63, 'a'), std::string(62, 'a'),
                                  std::string(63, 'a') + "g", std::string(62, 'a') + " a", std::string(62, 'a') + ":a",
                                  std::string()}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(HexToBytes(bad, out.data(), out.size()));
    }
}

TEST(CryptoTest, RandomBytesDifferAndComparisonIsExact) {
    std::array<std::uint8_t, 32> a{};
    std::array<std::uint8_t, 32> b{};
    RandomBytes(a.data(), a.size());
    RandomBytes(b.data(), b.size());
    // Two equal draws of 32 random bytes are too unlikely to make this test flaky.
    EXPECT_NE(a, b);
    EXPECT_FALSE(BytesEqual(a.data(), b.data(), a.size()));
    b = a;
    EXPECT_TRUE(BytesEqual(a.data(), b.data(), a.size()));
    WipeBytes(a.data(), a.size());
    EXPECT_EQ(a, (std::array<std::uint8_t, 32>{}));
}

}  // namespace
}  // namespace kavo::net
