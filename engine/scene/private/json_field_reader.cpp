/*
 * Reads typed values out of one JSON object and keeps the first fault as a message. The typed
 * readers go through Find, which returns null once a fault is stored, so a caller may chain reads
 * and test Ok at the end. A value that fails its check leaves the destination as it was. The
 * reader holds a reference to the JSON object, which must therefore outlive it.
 */
#include "engine/scene/private/json_field_reader.h"

#include <cfloat>
#include <cstring>

#include <fmt/format.h>

namespace kavo::scene::detail {

bool ToFloat(const nlohmann::json& value, float& out) {
    double number = 0.0;
    switch (value.type()) {
        case nlohmann::json::value_t::boolean:
            number = *value.get_ptr<const bool*>() ? 1.0 : 0.0;
            break;
        case nlohmann::json::value_t::number_unsigned:
            // Integers above 2^53 may be rounded here, before the narrowing to float.
            number = static_cast<double>(*value.get_ptr<const std::uint64_t*>());
            break;
        case nlohmann::json::value_t::number_integer:
            number = static_cast<double>(*value.get_ptr<const std::int64_t*>());
            break;
        case nlohmann::json::value_t::number_float:
            number = *value.get_ptr<const double*>();
            break;
        default:
            return false;
    }
    // A double beyond the float range has no defined float value.
    if (!(number >= -static_cast<double>(FLT_MAX) && number <= static_cast<double>(FLT_MAX))) {
        // NaN fails both comparisons, so the negated range test turns it away along with the
        // infinities.
        return false;
    }
    out = static_cast<float>(number);
    return true;
}

void CopyText(std::string_view text, char* out, std::size_t capacity) {
    if (capacity == 0) {
        return;
    }
    // Zeroing the whole buffer supplies the terminator for the copy below and leaves no old bytes
    // behind a shorter text.
    std::memset(out, 0, capacity);
    std::size_t length = text.size();
    if (length > capacity - 1) {
        // With capacity 4 and the 4-byte text "abé", the cut at 3 falls on the second byte of "é",
        // so the length steps back to 2 and "ab" is kept.
        length = capacity - 1;
        // The byte after the cut continuing a sequence means the last
        // character would be split: drop it whole.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0u) == 0x80u) {
            --length;
        }
    }
    std::memcpy(out, text.data(), length);
}

namespace {
const char* TypeName(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return "number";
        default:
            return value.type_name();
    }
}
}  // namespace

JsonFieldReader::JsonFieldReader(const nlohmann::json& object, std::string section)
    : m_object(object), m_section(std::move(section)) {
    // A fault recorded here stops each later Find before it looks for keys in a value that has
    // none.
    if (!m_object.is_object()) {
        m_error = fmt::format("\"{}\" must be an object, not {}", m_section, TypeName(m_object));
    }
}

// A key holding JSON null counts as present, so the typed readers report a wrong type instead of
// keeping the default. The returned pointer refers into the JSON object and is valid only while
// that stays unchanged.
const nlohmann::json* JsonFieldReader::Find(const char* key, Need need) {
    if (!Ok()) {
        return nullptr;
    }
    const auto it = m_object.find(key);
    if (it == m_object.end()) {
        if (need == Need::Required) {
            Fail(fmt::format("\"{}.{}\" is missing", m_section, key));
        }
        return nullptr;
    }
    return &*it;
}

void JsonFieldReader::Fail(std::string message) {
    // The message doubles as the failure flag, so an empty one would leave Ok true.
    if (m_error.empty()) {
        m_error = std::move(message);
    }
}

void JsonFieldReader::FailType(const char* key, const char* expected, const nlohmann::json& value) {
    Fail(fmt::format("\"{}.{}\" must be {}, not {}", m_section, key, expected, TypeName(value)));
}

void JsonFieldReader::Number(const char* key, float& out, Need need) {
    if (const nlohmann::json* value = Find(key, need)) {
        if (!ToFloat(*value, out)) {
            // ToFloat accepts each number type, so a number that fails can only be out of range.
            if (value->is_number()) {
                Fail(fmt::format("\"{}.{}\" is out of the float range", m_section, key));
            } else {
                FailType(key, "a number", *value);
            }
        }
    }
}

// ToInteger wraps whole numbers instead of refusing them, so a number gets here only as a fraction
// type beyond the signed 64-bit range, such as 1e30.
void JsonFieldReader::FailInteger(const char* key, const nlohmann::json& value) {
    if (value.is_number()) {
        Fail(fmt::format("\"{}.{}\" is out of range", m_section, key));
    } else {
        FailType(key, "an integer", value);
    }
}

void JsonFieldReader::Boolean(const char* key, bool& out, Need need) {
    if (const nlohmann::json* value = Find(key, need)) {
        // Stricter than ToFloat and ToInteger, which convert between the two kinds: 1 and 0 are
        // not taken as booleans.
        if (!value->is_boolean()) {
            FailType(key, "true or false", *value);
            return;
        }
        out = *value->get_ptr<const bool*>();
    }
}

// False means either a fault or an absent optional key, so callers assign only on true. The count
// must not exceed 4, the size of the temporary array.
bool JsonFieldReader::ReadFloats(const char* key, float* out, std::size_t count, Need need) {
    const nlohmann::json* value = Find(key, need);
    if (value == nullptr) {
        return false;
    }
    if (!value->is_array() || value->size() < count) {
        Fail(fmt::format("\"{}.{}\" must be an array of at least {} numbers", m_section, key, count));
        return false;
    }
    // Elements past `count` are ignored; the destination changes only when all are valid.
    float read[4] = {};
    for (std::size_t i = 0; i < count; ++i) {
        if (!ToFloat((*value)[i], read[i])) {
            if ((*value)[i].is_number()) {
                Fail(fmt::format("\"{}.{}\"[{}] is out of the float range", m_section, key, i));
            } else {
                Fail(fmt::format("\"{}.{}\"[{}] must be a number, not {}", m_section, key, i, TypeName((*value)[i])));
            }
            // For [1, 2, "x"] and a count of 3, the loop ends at index 2 with the first two values
            // only in the temporary.
            return false;
        }
    }
    std::memcpy(out, read, count * sizeof(float));
    return true;
}

void JsonFieldReader::Vec3(const char* key, glm::vec3& out, Need need) {
    float v[3];
    if (ReadFloats(key, v, 3, need)) {
        out = glm::vec3(v[0], v[1], v[2]);
    }
}

void JsonFieldReader::Vec4(const char* key, glm::vec4& out, Need need) {
    float v[4];
    if (ReadFloats(key, v, 4, need)) {
        out = glm::vec4(v[0], v[1], v[2], v[3]);
    }
}

void JsonFieldReader::Quat(const char* key, glm::quat& out, Need need) {
    float v[4];
    if (ReadFloats(key, v, 4, need)) {
        // The file puts w first, so [1, 0, 0, 0] is the identity. Assigning by member name is
        // needed because the quaternion is stored x, y, z, w.
        out.w = v[0];
        out.x = v[1];
        out.y = v[2];
        out.z = v[3];
    }
}

}  // namespace kavo::scene::detail
