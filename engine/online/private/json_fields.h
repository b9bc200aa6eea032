#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace kavo::online {

// Typed reads of one member of a JSON object, with the default for a missing
// member. A member of another JSON type, or a number outside the field's
// range, throws std::runtime_error naming the key: local loads turn that into
// their parse warning, HTTP services into their failure value. A non-object
// `object` throws as well.

[[nodiscard]] std::string ReadStringField(const nlohmann::json& object, const char* key);
[[nodiscard]] bool ReadBoolField(const nlohmann::json& object, const char* key, bool fallback);
/// A non-negative integer no larger than `max`.
[[nodiscard]] std::uint64_t ReadUnsignedField(const nlohmann::json& object, const char* key, std::uint64_t max);
/// Any integer of 64 bits.
[[nodiscard]] std::int64_t ReadSignedField(const nlohmann::json& object, const char* key);
/// The array under `key`; an empty array when missing.
[[nodiscard]] const nlohmann::json& ReadArrayField(const nlohmann::json& object, const char* key);

/// Whole seconds since 1970-01-01 UTC, the fraction dropped; the stamp of
/// stored records.
[[nodiscard]] std::uint64_t UnixTimeSeconds();

}  // namespace kavo::online
