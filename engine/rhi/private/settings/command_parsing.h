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
/// Numbers: every r.* command reads its numbers with the console's
/// whole-word readers (engine/core/console/console_args.h), wrapped below. A
/// number is the whole word; "0.5xyz", "7abc", "1.9" for an integer, hex
/// floats, "inf" and values beyond the type are parse failures, so the
/// command replies its usage and changes nothing rather than act on a value
/// the user never typed or store an infinity that spoils the picture.

/// Commands take angles in degrees; the settings hold radians.
inline constexpr float kDegreesToRadians = 0.017453292f;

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

/// A finite float (the whole word); false, value untouched, otherwise.
[[nodiscard]] bool ParseFloatWord(const std::string& text, float& value);

/// As ParseFloatWord, and the word "nan" (any case, optional sign) reads as
/// a NaN. Only for settings whose clamp says what a NaN stores (its lower
/// bound, or "not stored"): there the word has a defined, harmless meaning.
[[nodiscard]] bool ParseFloatWordOrNaN(const std::string& text, float& value);

/// Whether a clamped float setting takes the word "nan": only settings whose
/// clamp is defined to turn a NaN into its lower bound do.
enum class NaNWord : bool { Refused, StoresLowerBound };

/// A base-10 integer (the whole word) that fits 32 signed bits; false, value
/// untouched, otherwise.
[[nodiscard]] bool ParseInt32Word(const std::string& text, std::int32_t& value);

/// A base-10 integer (the whole word) for a command that reads it unsigned:
/// a negative number wraps to a huge value, as an unsigned conversion does,
/// so it lands on the command's upper clamp. False, value untouched, when
/// the word is no number of 64 signed bits.
[[nodiscard]] bool ParseUnsignedWord(const std::string& text, std::uint64_t& value);

}  // namespace kavo::rhi
