/*
 * Splits a typed server address at its first colon and turns the port digits into a number, giving
 * up at the first part that does not fit.
 */
#include "projects/OrlithHold/Source/frontend/server_address.h"

#include <algorithm>

namespace orlith {

namespace {

constexpr std::size_t kMaxPortDigits = 5;

}  // namespace

std::optional<ServerAddress> ParseServerAddress(std::string_view text) {
    ServerAddress address;
    const std::size_t colon = text.find(':');
    // Without a colon the count is npos, and substr then takes the whole text as host.
    address.host = std::string(text.substr(0, colon));
    if (address.host.empty()) {
        return std::nullopt;
    }
    if (colon == std::string_view::npos) {
        return address;
    }
    const std::string_view port = text.substr(colon + 1);
    if (port.empty() || port.size() > kMaxPortDigits ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Five digits make at most 99999, so the sum cannot overflow before the range test.
    std::uint32_t value = 0;
    for (const char c : port) {
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value < 1 || value > 65535) {
        return std::nullopt;
    }
    address.port = static_cast<std::uint16_t>(value);
    return address;
}

}  // namespace orlith
