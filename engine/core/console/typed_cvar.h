#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "engine/core/console/cvar.h"

namespace kavo::core {

/// Ready-made CVars over plain values, for code that wants a setting without
/// writing its own parser. The whole text must parse: "12abc" is refused by an
/// int CVar. Bools accept "1", "0", "true" and "false".
template <typename T>
class TypedCVar final : public CVar {
public:
    explicit TypedCVar(T initial = T{}) : m_value(initial) {}

    [[nodiscard]] bool SetFromString(std::string_view text) override;
    [[nodiscard]] std::string ToString() const override;

    [[nodiscard]] const T& Value() const { return m_value; }
    void SetValue(T value) { m_value = std::move(value); }

private:
    T m_value;
};

using IntCVar = TypedCVar<int>;
using FloatCVar = TypedCVar<float>;
using BoolCVar = TypedCVar<bool>;
using StringCVar = TypedCVar<std::string>;

// The conversions live in the .cpp file, one pair per value type.
template <>
bool TypedCVar<int>::SetFromString(std::string_view text);
template <>
std::string TypedCVar<int>::ToString() const;
template <>
bool TypedCVar<float>::SetFromString(std::string_view text);
template <>
std::string TypedCVar<float>::ToString() const;
template <>
bool TypedCVar<bool>::SetFromString(std::string_view text);
template <>
std::string TypedCVar<bool>::ToString() const;
template <>
bool TypedCVar<std::string>::SetFromString(std::string_view text);
template <>
std::string TypedCVar<std::string>::ToString() const;

}  // namespace kavo::core
