/*
 * Reads the official server's name, address and key from JSON text and reports the outcome as a
 * value instead of throwing. The caller's struct changes only once an "official" object has been
 * found.
 */
#include "projects/OrlithHold/Source/profile/official_server.h"

#include <array>

#include <nlohmann/json.hpp>

#include "engine/net/security/crypto.h"

namespace orlith {

namespace {

// Two hex digits make one byte, hence the 64 digits of the key's text.
constexpr std::size_t kKeyBytes = 32;

std::string StringOr(const nlohmann::json& object, const char* key, const char* fallback) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}

}  // namespace

OnlineConfigRead ParseOnlineConfig(std::string_view text, OfficialServer& official) {
    // The arguments turn exceptions off and allow comments; broken text comes back as a discarded
    // value.
    const nlohmann::json root = nlohmann::json::parse(text, nullptr, false, true);
    if (root.is_discarded() || !root.is_object()) {
        return OnlineConfigRead::Ignored;
    }
    const auto it = root.find("official");
    if (it == root.end() || !it->is_object()) {
        return OnlineConfigRead::Ignored;
    }
    official.name = StringOr(*it, "name", "Public server");
    official.address = StringOr(*it, "address", "");
    official.key = StringOr(*it, "key", "");
    // The decoded bytes serve only as a check; the key stays stored as text.
    std::array<std::uint8_t, kKeyBytes> key{};
    if (!official.key.empty() && !kavo::net::HexToBytes(official.key, key.data(), key.size())) {
        official.address.clear();
        return OnlineConfigRead::BadKey;
    }
    return OnlineConfigRead::Read;
}

}  // namespace orlith
