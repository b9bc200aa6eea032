/*
 * Checks that the console's number parsers accept a word only when all of it is a number within
 * range, and otherwise return nullopt. Tables pair each word with the expected result. Comparing
 * optionals keeps a refused word apart from one that parses to 0.
 */
#include "engine/core/console/console_args.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace kavo::core {
namespace {

TEST(ConsoleArgsTest, IntegersAreWholeWordsWithinTheirBounds) {
    struct Case {
        const char* word;
        std::optional<std::int64_t> value;
    };
    // One leading sign is allowed, white space is not trimmed, and neither hexadecimal nor
    // exponent forms count as integers. The two extremes matter because the negative range reaches
    // one further than the positive.
    const Case cases[] = {
        {"0", 0},
        {"12", 12},
        {"+7", 7},
        {"-3", -3},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},  // 2^63
        {"18446744073709551616", std::nullopt},  // 2^64
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1.9", std::nullopt},
        {"12abc", std::nullopt},
        {"5x", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"++1", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"nan", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseIntArgument(c.word), c.value) << '"' << c.word << '"';
    }
    // A word of 10000 digits must be refused as out of range, not wrapped or cut.
    EXPECT_FALSE(ParseIntArgument(std::string(10000, '7')));
}

TEST(ConsoleArgsTest, IntegerBoundsAreInclusive) {
    EXPECT_EQ(ParseIntArgument("0", 0, 10), 0);
    EXPECT_EQ(ParseIntArgument("10", 0, 10), 10);
    EXPECT_FALSE(ParseIntArgument("-1", 0, 10));
    EXPECT_FALSE(ParseIntArgument("11", 0, 10));
    // UINT32_MAX is a bound inside the 64-bit result, so the range check has to happen before any
    // narrowing.
    EXPECT_EQ(ParseIntArgument("4294967295", 0, UINT32_MAX), UINT32_MAX);
    EXPECT_FALSE(ParseIntArgument("4294967296", 0, UINT32_MAX));  // 2^32 must not wrap to 0
}

TEST(ConsoleArgsTest, RealsAreWholeFiniteWords) {
    struct Case {
        const char* word;
        std::optional<double> asDouble;
        std::optional<float> asFloat;
    };
    const float flMax = std::numeric_limits<float>::max();
    // Each word is tried as double and as float. "1e39" fits only the double, while "1e400" fits
    // neither. 2^128 would fit a double, so the refusal of "0x1p128" in both columns shows that
    // hexadecimal notation itself is not accepted.
    const Case cases[] = {
        {"0", 0.0, 0.0f},
        {"1.5", 1.5, 1.5f},
        {"+2", 2.0, 2.0f},
        {"-0.25", -0.25, -0.25f},
        {".5", 0.5, 0.5f},
        {"1e3", 1000.0, 1000.0f},
        {"1e30", 1e30, 1e30f},
        {"-1e30", -1e30, -1e30f},
        {"1e39", 1e39, std::nullopt},  // beyond a float
        {"1e-45", 1e-45, 1e-45f},      // a denormal is still a number
        {"3e38", 3e38, 3e38f},
        {"1e400", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"NaN", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"-inf", std::nullopt, std::nullopt},
        {"infinity", std::nullopt, std::nullopt},
        {"0x1p128", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {"0.5xyz", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
        {"1,5", std::nullopt, std::nullopt},
        {"+-1", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDoubleArgument(c.word), c.asDouble) << '"' << c.word << '"';
        EXPECT_EQ(ParseFloatArgument(c.word), c.asFloat) << '"' << c.word << '"';
    }
    // The decimal text is slightly below the largest float but rounds to it, so the upper end of
    // the range is included.
    EXPECT_EQ(ParseFloatArgument("3.4028234e38"), flMax);
    EXPECT_FALSE(ParseFloatArgument(std::string(10000, 'A')));
}

}  // namespace
}  // namespace kavo::core
