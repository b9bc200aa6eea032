/*
 * Looks up one member of a parsed JSON object at a time and checks its type before converting it.
 * The readers go through Member, which tells a missing key (answered with a default) from a
 * present one, and pass a value they cannot accept to WrongType, which throws. A JSON null counts
 * as present, so it is refused rather than defaulted.
 */
#include "engine/online/private/json_fields.h"

#include <chrono>
#include <limits>
#include <stdexcept>

namespace kavo::online {
namespace {

// The result points into `object` and is valid only while that lives and is unchanged; nullptr
// means the key is absent.
const nlohmann::json* Member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) {
        throw std::runtime_error(std::string("a record holding '") + key + "' is not an object");
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

[[noreturn]] void WrongType(const char* key, const char* expected) {
    throw std::runtime_error(std::string("'") + key + "' is not " + expected);
}

}  // namespace

std::string ReadStringField(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = Member(object, key);
    if (value == nullptr) {
        return {};
    }
    if (!value->is_string()) {
        WrongType(key, "a string");
    }
    return value->get<std::string>();
}

bool ReadBoolField(const nlohmann::json& object, const char* key, bool fallback) {
    const nlohmann::json* value = Member(object, key);
    if (value == nullptr) {
        return fallback;
    }
    if (!value->is_boolean()) {
        WrongType(key, "a boolean");
    }
    return value->get<bool>();
}

std::uint64_t ReadUnsignedField(const nlohmann::json& object, const char* key, std::uint64_t max) {
    const nlohmann::json* value = Member(object, key);
    if (value == nullptr) {
        return 0;
    }
    // A negative or fractional number is refused rather than wrapped or cut.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number <= max) {
            return number;
        }
    } else if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
        // nlohmann stores a value built from a signed C++ integer as signed even when it is not
        // negative, so a 5 set in code lands here.
        const auto number = static_cast<std::uint64_t>(value->get<std::int64_t>());
        if (number <= max) {
            return number;
        }
    }
    // A number above `max` falls through to here from either branch: with a `max` of 4294967295,
    // 4294967296 throws instead of being cut to 0.
    WrongType(key, ("an unsigned integer up to " + std::to_string(max)).c_str());
}

std::int64_t ReadSignedField(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = Member(object, key);
    if (value == nullptr) {
        return 0;
    }
    // is_number_integer is also true for unsigned values, so the second test keeps
    // 9223372036854775808 from turning negative here.
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        return value->get<std::int64_t>();
    }
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(value->get<std::uint64_t>());
    }
    WrongType(key, "a 64-bit integer");
}

const nlohmann::json& ReadArrayField(const nlohmann::json& object, const char* key) {
    // Static because the function returns a reference, which must outlive the call.
    static const nlohmann::json kEmpty = nlohmann::json::array();
    const nlohmann::json* value = Member(object, key);
    if (value == nullptr) {
        return kEmpty;
    }
    if (!value->is_array()) {
        WrongType(key, "an array");
    }
    return *value;
}

std::uint64_t UnixTimeSeconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace kavo::online
