#pragma once

#include <cstdint>
#include <string>

namespace kavo::rhi {

/// Number parsing shared by the r.* commands. Every reader takes the number
/// at the start of the token (leading white space skipped) and ignores what
/// follows it: "0.5xyz" reads as 0.5, "7abc" as 7.

/// Toggle convention: off only for the exact text "0".
[[nodiscard]] bool ParseToggleArgument(const std::string& text);

/// A decimal or hexadecimal float, or the words for infinity and NaN. False
/// (value untouched) when no number starts the token or it overflows a float.
[[nodiscard]] bool ParseLeadingFloat(const std::string& text, float& value);

/// A base-10 integer that fits 32 signed bits; false otherwise.
[[nodiscard]] bool ParseLeadingInt32(const std::string& text, std::int32_t& value);

/// The conversion that never fails: a token without a leading number reads
/// as 0; values beyond 32 bits saturate.
[[nodiscard]] std::int32_t ReadLeadingInt32OrZero(const std::string& text);

/// An unsigned base-10 number as the C library reads it (a minus sign wraps
/// to a huge value); nothing when no number starts the token.
[[nodiscard]] bool ParseLeadingUnsigned(const std::string& text, std::uint64_t& value);

}  // namespace kavo::rhi
