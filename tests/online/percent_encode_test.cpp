// Percent-encoding of ids placed into request paths.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/online/percent_encode.h"

namespace kavo::online {
namespace {

TEST(PercentEncodeTest, KeepsUnreservedBytesAndEscapesEveryOtherOne) {
    // The fifth case passes the length 8 explicitly because a plain literal would end at the
    // embedded null, leaving the null and 0x7F untested.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"a b/c~", "a%20b%2Fc~"},
        {"\xE9", "%E9"},
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {std::string("%?#&=+\0\x7F", 8), "%25%3F%23%26%3D%2B%00%7F"},
        {"..", ".."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PercentEncode(c.in), c.out) << c.in;
    }
}

// EncodePathSegment gives nullopt for "", "." and "..", whose bytes PercentEncode would pass
// through unchanged. Text that is already escaped is escaped again: "%2E" becomes "%252E", so one
// decoding cannot turn it into a dot.
TEST(PercentEncodeTest, APathSegmentIsNeverEmptyNorADotSegment) {
    const struct {
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"", std::nullopt}, {".", std::nullopt},      {"..", std::nullopt}, {"...", "..."},
        {".a", ".a"},       {"a b/..", "a%20b%2F.."}, {"%2E", "%252E"},     {" ..", "%20.."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodePathSegment(c.in), c.out) << c.in;
    }
}

}  // namespace
}  // namespace kavo::online
