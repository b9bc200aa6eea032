/*
 * Checks how a reader takes values from a byte buffer: little-endian numbers and strings with a
 * 32-bit length prefix come out in order. A read that asks for more than is left gives zeros or an
 * empty string and moves the reader to the end.
 */
#include "engine/net/messages/byte_reader.h"

#include <gtest/gtest.h>

#include <array>

namespace kavo::net {
namespace {

TEST(ByteReaderTest, ReadsLittleEndianValuesInOrder) {
    const std::uint8_t bytes[] = {0xAB, 0x02, 0x01, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x80, 0x3F,
                                  3,    0,    0,    0,    'a',  'b',  'c'};
    ByteReader reader(bytes, sizeof bytes);
    EXPECT_EQ(reader.ReadU8(), 0xAB);
    EXPECT_EQ(reader.ReadU16(), 0x0102);
    EXPECT_EQ(reader.ReadU32(), 0x01020304u);
    EXPECT_EQ(reader.ReadF32(), 1.0f);
    EXPECT_EQ(reader.ReadString(), "abc");
    EXPECT_TRUE(reader.AtEnd());
}

TEST(ByteReaderTest, ReadsPastTheEndGiveZerosAndStayAtTheEnd) {
    const std::uint8_t three[] = {1, 2, 3};
    ByteReader reader(three, sizeof three);
    // Four bytes are wanted and three are left, so the value is zero, not a partial 0x030201.
    EXPECT_EQ(reader.ReadU32(), 0u);
    EXPECT_EQ(reader.Position(), 3u);
    EXPECT_EQ(reader.ReadU8(), 0);
    EXPECT_EQ(reader.ReadU16(), 0);
    EXPECT_EQ(reader.ReadF32(), 0.0f);

    ByteReader shortCopy(three, sizeof three);
    std::array<std::uint8_t, 4> out{9, 9, 9, 9};
    shortCopy.ReadBytes(out.data(), out.size());
    // A short copy zeroes the whole output and keeps neither the old nines nor the three bytes
    // available.
    EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_TRUE(shortCopy.AtEnd());

    ByteReader empty;
    EXPECT_EQ(empty.ReadU32(), 0u);
    EXPECT_EQ(empty.ReadString(), "");
}

TEST(ByteReaderTest, StringsWhoseLengthExceedsTheRestAreEmpty) {
    const std::uint8_t tooLong[] = {5, 0, 0, 0, 'a', 'b'};
    ByteReader reader(tooLong, sizeof tooLong);
    EXPECT_EQ(reader.ReadString(), "");
    EXPECT_TRUE(reader.AtEnd());

    const std::uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0xFF, 'a'};
    ByteReader hugeReader(huge, sizeof huge);
    EXPECT_EQ(hugeReader.ReadString(), "");

    const std::uint8_t zero[] = {0, 0, 0, 0, 7};
    ByteReader zeroReader(zero, sizeof zero);
    // A zero length uses up just its own four bytes, so the 7 behind it can still be read.
    EXPECT_EQ(zeroReader.ReadString(), "");
    EXPECT_EQ(zeroReader.ReadU8(), 7);
}

}  // namespace
}  // namespace kavo::net
