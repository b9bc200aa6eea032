#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavo::rhi {

/// The reply and parsing conventions every r.* command family follows, in
/// one place so that no family drifts from the others.
///
/// Replies: the command name, " = " and the value; toggles print 1 or 0,
/// floats six decimals ("%f") unless a family asks for another precision.
/// A parse failure replies the usage text and changes nothing.
///
/// Number parsing shared by the r.* commands. Every reader takes the number
/// at the start of the token (leading white space skipped) and ignores what
/// follows it: "0.5xyz" reads as 0.5, "7abc" as 7.

/// Toggle convention: off only for the exact text "0".
[[nodiscard]] bool ParseToggleArgument(const std::string& text);

/// The word some float commands take as a value ("off", exactly, lower case).
[[nodiscard]] bool IsOffWord(const std::string& text);

/// "<name> = 1" or "<name> = 0".
[[nodiscard]] std::string Reply(std::string_view name, bool value);
/// "<name> = <value>" in fixed notation, six decimals unless told otherwise.
[[nodiscard]] std::string Reply(std::string_view name, float value, int decimals = 6);
/// "<name> = <value>", a signed decimal.
[[nodiscard]] std::string Reply(std::string_view name, std::int64_t value);
/// "<name> = <value>", an unsigned count ("%u").
[[nodiscard]] std::string ReplyUnsigned(std::string_view name, std::uint64_t value);
/// "usage: <name> <synopsis>".
[[nodiscard]] std::string UsageReply(std::string_view name, std::string_view synopsis);

/// Clamps into [low, high]; a NaN becomes `low`, since a setting must never
/// hold one (the passes would spread it over the picture).
[[nodiscard]] float ClampSetting(float value, float low, float high);

/// A decimal or hexadecimal float, or the words for infinity and NaN. False
/// (value untouched) when no number starts the token or it overflows a float.
[[nodiscard]] bool ParseLeadingFloat(const std::string& text, float& value);

/// A base-10 integer that fits 32 signed bits; false otherwise.
[[nodiscard]] bool ParseLeadingInt32(const std::string& text, std::int32_t& value);

/// The conversion that never fails: a token without a leading number reads
/// as 0; values beyond 32 bits saturate.
[[nodiscard]] std::int32_t ReadLeadingInt32OrZero(const std::string& text);

/// The float conversion that never fails: a token without a leading number
/// reads as 0; an overflow reads as infinity; NaN stays NaN (callers clamp).
[[nodiscard]] float ReadLeadingFloatOrZero(const std::string& text);

/// An unsigned base-10 number as the C library reads it (a minus sign wraps
/// to a huge value); nothing when no number starts the token.
[[nodiscard]] bool ParseLeadingUnsigned(const std::string& text, std::uint64_t& value);

}  // namespace kavo::rhi
