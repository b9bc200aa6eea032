#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <nlohmann/json.hpp>

namespace kavo::scene::detail {

/// Number as the format reads it: any JSON number, or true/false as 1/0. False
/// for other types and for values a float cannot hold.
[[nodiscard]] bool ToFloat(const nlohmann::json& value, float& out);

/// Integer as the format reads it: a fraction is truncated toward zero, then
/// the value is taken modulo the width of T (so 4294967295 is -1 in an
/// int32_t). True/false read as 1/0. False for other types and for fractions
/// beyond the 64-bit range.
template <typename T>
[[nodiscard]] bool ToInteger(const nlohmann::json& value, T& out) {
    static_assert(std::is_integral_v<T>);
    std::uint64_t bits = 0;
    switch (value.type()) {
        case nlohmann::json::value_t::boolean:
            bits = *value.get_ptr<const bool*>() ? 1u : 0u;
            break;
        case nlohmann::json::value_t::number_unsigned:
            bits = *value.get_ptr<const std::uint64_t*>();
            break;
        case nlohmann::json::value_t::number_integer:
            bits = static_cast<std::uint64_t>(*value.get_ptr<const std::int64_t*>());
            break;
        case nlohmann::json::value_t::number_float: {
            const double truncated = std::trunc(*value.get_ptr<const double*>());
            // Outside this range the conversion to a 64-bit integer has no defined result.
            if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)) {
                return false;
            }
            bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(truncated));
            break;
        }
        default:
            return false;
    }
    out = static_cast<T>(bits);  // modulo the width of T
    return true;
}

/// Clears `out` to zero bytes and copies at most capacity - 1 bytes of the text.
/// A cut never splits a UTF-8 sequence, so the kept text can be written back.
void CopyText(std::string_view text, char* out, std::size_t capacity);

/// Reads the keys of one section (a JSON object) into a record, checking every
/// JSON type. The first fault is kept as a message naming the section and key;
/// every later call then does nothing. A key that is missing leaves the
/// destination at its default unless the key is required.
class JsonFieldReader {
public:
    enum class Need : std::uint8_t { Optional, Required };

    /// `section` is the name used in messages ("RigidBody.shape"). A value that
    /// is not an object is a fault.
    JsonFieldReader(const nlohmann::json& object, std::string section);

    [[nodiscard]] bool Ok() const { return m_error.empty(); }
    /// The first fault, empty when none.
    [[nodiscard]] const std::string& Error() const { return m_error; }

    void Number(const char* key, float& out, Need need = Need::Optional);
    void Boolean(const char* key, bool& out, Need need = Need::Optional);
    void Vec3(const char* key, glm::vec3& out, Need need = Need::Optional);
    void Vec4(const char* key, glm::vec4& out, Need need = Need::Optional);
    /// [w, x, y, z].
    void Quat(const char* key, glm::quat& out, Need need = Need::Optional);
    /// Copies at most N - 1 bytes (see CopyText).
    template <std::size_t N>
    void Text(const char* key, char (&out)[N], Need need = Need::Optional) {
        if (const nlohmann::json* value = Find(key, need)) {
            if (!value->is_string()) {
                FailType(key, "a string", *value);
                return;
            }
            CopyText(*value->get_ptr<const std::string*>(), out, N);
        }
    }
    template <typename T>
    void Integer(const char* key, T& out, Need need = Need::Optional) {
        if (const nlohmann::json* value = Find(key, need)) {
            if (!ToInteger(*value, out)) {
                FailInteger(key, *value);
            }
        }
    }
    /// The key's value, or null when it is missing (a fault when required) or
    /// an earlier call failed.
    [[nodiscard]] const nlohmann::json* Find(const char* key, Need need = Need::Optional);
    /// Records a fault unless one is already kept.
    void Fail(std::string message);

private:
    void FailType(const char* key, const char* expected, const nlohmann::json& value);
    void FailInteger(const char* key, const nlohmann::json& value);
    bool ReadFloats(const char* key, float* out, std::size_t count, Need need);

    const nlohmann::json& m_object;
    std::string m_section;
    std::string m_error;
};

}  // namespace kavo::scene::detail
