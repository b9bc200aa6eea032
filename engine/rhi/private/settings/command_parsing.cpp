#include "engine/rhi/private/settings/command_parsing.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fmt/format.h>

namespace kavo::rhi {

bool ParseToggleArgument(const std::string& text) {
    return text != "0";
}

bool IsOffWord(const std::string& text) {
    return text == "off";
}

std::string Reply(std::string_view name, bool value) {
    return fmt::format("{} = {}", name, value ? 1 : 0);
}

std::string Reply(std::string_view name, float value, int decimals) {
    return fmt::format("{} = {:.{}f}", name, value, decimals);
}

std::string Reply(std::string_view name, std::int64_t value) {
    return fmt::format("{} = {}", name, value);
}

std::string ReplyUnsigned(std::string_view name, std::uint64_t value) {
    return fmt::format("{} = {}", name, value);
}

std::string UsageReply(std::string_view name, std::string_view synopsis) {
    return fmt::format("usage: {} {}", name, synopsis);
}

float ClampSetting(float value, float low, float high) {
    if (!(value >= low)) {  // also a NaN
        return low;
    }
    return value > high ? high : value;
}

bool ParseLeadingFloat(const std::string& text, float& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const float parsed = std::strtof(begin, &end);
    // ERANGE also flags underflow to a denormal or zero, which is a valid
    // (tiny) number; only an overflow to infinity is out of range.
    if (end == begin || (errno == ERANGE && (parsed == HUGE_VALF || parsed == -HUGE_VALF))) {
        return false;
    }
    value = parsed;
    return true;
}

bool ParseLeadingInt32(const std::string& text, std::int32_t& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) {
        return false;
    }
    value = static_cast<std::int32_t>(parsed);
    return true;
}

std::int32_t ReadLeadingInt32OrZero(const std::string& text) {
    const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
    if (parsed < INT32_MIN) {
        return INT32_MIN;
    }
    if (parsed > INT32_MAX) {
        return INT32_MAX;
    }
    return static_cast<std::int32_t>(parsed);
}

float ReadLeadingFloatOrZero(const std::string& text) {
    return std::strtof(text.c_str(), nullptr);
}

bool ParseLeadingUnsigned(const std::string& text, std::uint64_t& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(begin, &end, 10);
    if (end == begin) {
        return false;
    }
    value = errno == ERANGE ? ULLONG_MAX : parsed;
    return true;
}

}  // namespace kavo::rhi
