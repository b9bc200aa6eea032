#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace kavo::online {

/// Typed reads of one member of a stored or received JSON object, stricter
/// than the library's own conversions: a float, a negative number or one
/// above `max` is a type fault rather than a wrapped (or undefined) integer.
/// Each throws nlohmann::json::type_error for a non-object or a member of the
/// wrong type, which the callers turn into their failure handling.

[[nodiscard]] inline const nlohmann::json* FindMember(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) {
        throw nlohmann::json::type_error::create(306, "cannot read '" + std::string(key) + "' from a non-object", nullptr);
    }
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

/// A non-negative integer member no larger than `max`; `fallback` when absent.
[[nodiscard]] inline std::uint64_t UnsignedField(const nlohmann::json& object, const char* key, std::uint64_t fallback,
                                                 std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) {
    const nlohmann::json* member = FindMember(object, key);
    if (member == nullptr) {
        return fallback;
    }
    std::uint64_t value = 0;
    if (member->is_number_unsigned()) {
        value = member->get<std::uint64_t>();
    } else if (member->is_number_integer() && member->get<std::int64_t>() >= 0) {
        value = static_cast<std::uint64_t>(member->get<std::int64_t>());
    } else {
        throw nlohmann::json::type_error::create(302, "'" + std::string(key) + "' is not an unsigned integer", nullptr);
    }
    if (value > max) {
        throw nlohmann::json::type_error::create(302, "'" + std::string(key) + "' is out of range", nullptr);
    }
    return value;
}

/// A signed 64-bit integer member; `fallback` when absent.
[[nodiscard]] inline std::int64_t IntegerField(const nlohmann::json& object, const char* key, std::int64_t fallback) {
    const nlohmann::json* member = FindMember(object, key);
    if (member == nullptr) {
        return fallback;
    }
    if (member->is_number_unsigned()) {
        if (member->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw nlohmann::json::type_error::create(302, "'" + std::string(key) + "' is out of range", nullptr);
        }
        return static_cast<std::int64_t>(member->get<std::uint64_t>());
    }
    if (!member->is_number_integer()) {
        throw nlohmann::json::type_error::create(302, "'" + std::string(key) + "' is not an integer", nullptr);
    }
    return member->get<std::int64_t>();
}

}  // namespace kavo::online
