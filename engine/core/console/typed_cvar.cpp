#include "engine/core/console/typed_cvar.h"

#include <climits>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "engine/core/console/console_args.h"

namespace kavo::core {

// Values are read as every console argument is (console_args.h): the whole
// word, finite, within the type.
template <>
bool TypedCVar<int>::SetFromString(std::string_view text) {
    const std::optional<std::int64_t> value = ParseIntArgument(text, INT_MIN, INT_MAX);
    if (!value) {
        return false;
    }
    m_value = static_cast<int>(*value);
    return true;
}

template <>
std::string TypedCVar<int>::ToString() const {
    return fmt::format("{}", m_value);
}

template <>
bool TypedCVar<float>::SetFromString(std::string_view text) {
    // Settings never want NaN or infinity; a typo must not poison a value.
    const std::optional<float> value = ParseFloatArgument(text);
    if (!value) {
        return false;
    }
    m_value = *value;
    return true;
}

template <>
std::string TypedCVar<float>::ToString() const {
    return fmt::format("{}", m_value);
}

template <>
bool TypedCVar<bool>::SetFromString(std::string_view text) {
    if (text == "1" || text == "true") {
        m_value = true;
        return true;
    }
    if (text == "0" || text == "false") {
        m_value = false;
        return true;
    }
    return false;
}

template <>
std::string TypedCVar<bool>::ToString() const {
    return m_value ? "1" : "0";
}

template <>
bool TypedCVar<std::string>::SetFromString(std::string_view text) {
    m_value.assign(text);
    return true;
}

template <>
std::string TypedCVar<std::string>::ToString() const {
    return m_value;
}

}  // namespace kavo::core
