#include "engine/core/console/typed_cvar.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

namespace kavo::core {

template <>
bool TypedCVar<int>::SetFromString(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end) {
        return false;
    }
    m_value = value;
    return true;
}

template <>
std::string TypedCVar<int>::ToString() const {
    return fmt::format("{}", m_value);
}

template <>
bool TypedCVar<float>::SetFromString(std::string_view text) {
    float value = 0.0f;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Settings never want NaN or infinity; a typo must not poison a value.
    if (text.empty() || ec != std::errc{} || ptr != end || !std::isfinite(value)) {
        return false;
    }
    m_value = value;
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
