/*
 * Maps session operations onto requests made through the shared Impl, with settings and sessions
 * converted by the session JSON helpers in their Wire form. Every operation needs a token and
 * returns its failure value without sending when there is none. Reading an answer may throw, and
 * the operations that read one catch this, so callers see 0, nullopt or an empty list instead of
 * an exception.
 */
#include "engine/online/http/http_session_service.h"

#include <exception>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/online/percent_encode.h"
#include "engine/online/private/http_online_provider_impl.h"
#include "engine/online/private/json_fields.h"
#include "engine/online/private/session_json.h"

namespace kavo::online {
namespace {

// The typed reads throw std::runtime_error on members of other JSON types
// (and on a top-level array); each operation turns that into its failure value.

nlohmann::json SettingsBody(const SessionSettings& settings) {
    // The double braces build an object with the single key "settings", not an array.
    return {{"settings", SessionSettingsToJson(settings, SessionJsonForm::Wire)}};
}

}  // namespace

std::uint64_t HttpSessionService::Create(const SessionSettings& settings) {
    if (!m_impl->HasToken() || settings.maxPlayers == 0) {
        return 0;
    }
    const std::optional<nlohmann::json> answer = m_impl->PostJson("/sessions", SettingsBody(settings));
    try {
        return answer ? ReadUnsignedField(*answer, "id", std::numeric_limits<std::uint64_t>::max()) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

bool HttpSessionService::UpdateSettings(const SessionSettings& settings) {
    if (!m_impl->HasToken()) {
        return false;
    }
    // The PUT goes through the general Send, which takes its body as text, so the settings are
    // dumped here and the raw result is parsed below; the POST and GET operations leave both steps
    // to Impl helpers.
    const HttpResult result =
        m_impl->Send("PUT", "/sessions/current", HttpOnlineProvider::Impl::DumpCompact(SettingsBody(settings)), "application/json", std::string());
    return HttpOnlineProvider::Impl::ParseJsonResponse(result).has_value();
}

// Delete already reports success as a bool, so there is no parsed answer to test.
bool HttpSessionService::End() {
    return m_impl->HasToken() && m_impl->Delete("/sessions/current");
}

std::vector<OnlineSession> HttpSessionService::List(std::string_view gameMode) {
    if (!m_impl->HasToken()) {
        return {};
    }
    // The mode is free text and must be encoded, or a character such as '&' would end the value
    // early: "a&b" is sent as "?gameMode=a%26b".
    const std::string path = gameMode.empty() ? "/sessions" : "/sessions?gameMode=" + PercentEncode(gameMode);
    const std::optional<nlohmann::json> answer = m_impl->GetJson(path);
    if (!answer) {
        return {};
    }
    try {
        std::vector<OnlineSession> sessions;
        for (const nlohmann::json& entry : ReadArrayField(*answer, "sessions")) {
            // One entry that cannot be read discards the whole list, including sessions already
            // converted.
            sessions.push_back(SessionFromJson(entry, SessionJsonForm::Wire));
        }
        return sessions;
    } catch (const std::exception&) {
        return {};
    }
}

bool HttpSessionService::Join(std::uint64_t sessionId) {
    return m_impl->HasToken() &&
           m_impl->PostJson("/sessions/" + std::to_string(sessionId) + "/join", nlohmann::json::object()).has_value();
}

bool HttpSessionService::Leave() {
    return m_impl->HasToken() && m_impl->PostJson("/sessions/leave", nlohmann::json::object()).has_value();
}

// nullopt means no token, no usable answer or an unreadable session; the three cases are not told
// apart.
std::optional<OnlineSession> HttpSessionService::Current() {
    if (!m_impl->HasToken()) {
        return std::nullopt;
    }
    const std::optional<nlohmann::json> answer = m_impl->GetJson("/sessions/current");
    if (!answer) {
        return std::nullopt;
    }
    try {
        return SessionFromJson(*answer, SessionJsonForm::Wire);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace kavo::online
