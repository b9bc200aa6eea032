#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <nlohmann/json.hpp>

#include "engine/core/ecs/entity_id.h"
#include "engine/scene/private/json_field_reader.h"

namespace kavo::core {
class World;
}

namespace kavo::scene::detail {

// --- Values as scene files hold them -------------------------------------------

/// Floats go out from single precision: 0.1f is written as 0.10000000149011612.
inline nlohmann::json WriteValue(float value) {
    return nlohmann::json(static_cast<double>(value));
}
inline nlohmann::json WriteValue(bool value) {
    return nlohmann::json(value);
}
/// Integers go out as the unsigned pattern of their field: -1 in an int32_t is 4294967295.
template <typename I>
    requires std::is_integral_v<I>
nlohmann::json WriteValue(I value) {
    return nlohmann::json(static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<I>>(value)));
}
inline nlohmann::json WriteValue(const glm::vec3& v) {
    return nlohmann::json::array({WriteValue(v.x), WriteValue(v.y), WriteValue(v.z)});
}
inline nlohmann::json WriteValue(const glm::vec4& v) {
    return nlohmann::json::array({WriteValue(v.r), WriteValue(v.g), WriteValue(v.b), WriteValue(v.a)});
}
/// [w, x, y, z], the order the reader takes.
inline nlohmann::json WriteValue(const glm::quat& q) {
    return nlohmann::json::array({WriteValue(q.w), WriteValue(q.x), WriteValue(q.y), WriteValue(q.z)});
}
/// Fixed text fields end at their first zero byte or at their full size.
template <std::size_t N>
nlohmann::json WriteValue(const char (&text)[N]) {
    return nlohmann::json(std::string(text, strnlen(text, N)));
}

inline void ReadValue(JsonFieldReader& r, const char* key, float& out, JsonFieldReader::Need need) {
    r.Number(key, out, need);
}
inline void ReadValue(JsonFieldReader& r, const char* key, bool& out, JsonFieldReader::Need need) {
    r.Boolean(key, out, need);
}
template <typename I>
    requires std::is_integral_v<I>
void ReadValue(JsonFieldReader& r, const char* key, I& out, JsonFieldReader::Need need) {
    r.Integer(key, out, need);
}
inline void ReadValue(JsonFieldReader& r, const char* key, glm::vec3& out, JsonFieldReader::Need need) {
    r.Vec3(key, out, need);
}
inline void ReadValue(JsonFieldReader& r, const char* key, glm::vec4& out, JsonFieldReader::Need need) {
    r.Vec4(key, out, need);
}
inline void ReadValue(JsonFieldReader& r, const char* key, glm::quat& out, JsonFieldReader::Need need) {
    r.Quat(key, out, need);
}
template <std::size_t N>
void ReadValue(JsonFieldReader& r, const char* key, char (&out)[N], JsonFieldReader::Need need) {
    r.Text(key, out, need);
}

// --- Descriptions -------------------------------------------------------------

/// How a field is written.
enum class FieldWrite : std::uint8_t {
    Always,
    UnlessEmpty,  // text fields left out of the file while they hold nothing
};

/// One key of a component's section: its JSON name, whether a file must hold
/// it, and how it reads into and writes out of the record.
template <typename T>
struct FieldDescription {
    const char* key = nullptr;
    JsonFieldReader::Need need = JsonFieldReader::Need::Optional;
    void (*read)(JsonFieldReader& reader, const char* key, JsonFieldReader::Need need, T& record) = nullptr;
    /// Sets `section[key]`, or leaves the section alone when the field is not written.
    void (*write)(const T& record, const char* key, nlohmann::json& section) = nullptr;
};

/// The member a field stands for.
template <auto Member>
struct MemberOf;
template <typename T, typename M, M T::*Member>
struct MemberOf<Member> {
    using Record = T;
};

/// A field stored as one JSON value of the member's type.
template <auto Member, FieldWrite Write = FieldWrite::Always>
FieldDescription<typename MemberOf<Member>::Record> Field(const char* key,
                                                          JsonFieldReader::Need need = JsonFieldReader::Need::Optional) {
    using T = typename MemberOf<Member>::Record;
    FieldDescription<T> field;
    field.key = key;
    field.need = need;
    field.read = [](JsonFieldReader& r, const char* k, JsonFieldReader::Need n, T& record) {
        ReadValue(r, k, record.*Member, n);
    };
    field.write = [](const T& record, const char* k, nlohmann::json& section) {
        if constexpr (Write == FieldWrite::UnlessEmpty) {
            if ((record.*Member)[0] == '\0') {
                return;
            }
        }
        section[k] = WriteValue(record.*Member);
    };
    return field;
}

/// A component's section of an entity object: its key, the record a section
/// read from a file starts from, and its fields in the order they are read
/// (the first fault names the earliest key).
template <typename T>
struct ComponentDescription {
    const char* key = nullptr;
    T initial{};
    std::vector<FieldDescription<T>> fields;
    /// Runs once the record has joined the entity (companion tags).
    void (*added)(core::World& world, EntityID entity) = nullptr;
};

/// A component stored as one value at the top of the entity object ("layer": 3)
/// rather than as a section.
template <typename T>
struct ValueDescription {
    const char* key = nullptr;
    /// False when the value adds no component; `error` is set when it is a fault.
    bool (*read)(const nlohmann::json& value, const char* key, T& record, std::string& error) = nullptr;
    void (*write)(const T& record, const char* key, nlohmann::json& object) = nullptr;
};

/// A top-level text value: a non-string value is passed over, an empty text is not written.
/// A top-level integer: a non-integer value is a fault; a zero is not written
/// when `OmitZero` is set.
template <auto Member, bool OmitZero = false>
ValueDescription<typename MemberOf<Member>::Record> Value(const char* key) {
    using T = typename MemberOf<Member>::Record;
    using M = std::remove_cvref_t<decltype(std::declval<T&>().*Member)>;
    ValueDescription<T> value;
    value.key = key;
    if constexpr (std::is_array_v<M>) {
        value.read = [](const nlohmann::json& v, const char*, T& record, std::string&) {
            if (!v.is_string()) {
                return false;
            }
            CopyText(*v.get_ptr<const std::string*>(), record.*Member, sizeof(record.*Member));
            return true;
        };
        value.write = [](const T& record, const char* k, nlohmann::json& object) {
            if ((record.*Member)[0] != '\0') {
                object[k] = WriteValue(record.*Member);
            }
        };
    } else {
        value.read = [](const nlohmann::json& v, const char* k, T& record, std::string& error) {
            if (!ToInteger(v, record.*Member)) {
                error = "\"" + std::string(k) + "\" must be an integer, not " + v.type_name();
                return false;
            }
            return true;
        };
        value.write = [](const T& record, const char* k, nlohmann::json& object) {
            if (!OmitZero || record.*Member != 0) {
                object[k] = WriteValue(record.*Member);
            }
        };
    }
    return value;
}

/// Fills `record` from the section's keys; stops at the reader's first fault.
template <typename T>
void ReadFields(const ComponentDescription<T>& description, JsonFieldReader& reader, T& record) {
    for (const FieldDescription<T>& field : description.fields) {
        field.read(reader, field.key, field.need, record);
        if (!reader.Ok()) {
            return;
        }
    }
}

/// The section object of `record`.
template <typename T>
nlohmann::json WriteFields(const ComponentDescription<T>& description, const T& record) {
    nlohmann::json section = nlohmann::json::object();
    for (const FieldDescription<T>& field : description.fields) {
        field.write(record, field.key, section);
    }
    return section;
}

}  // namespace kavo::scene::detail
