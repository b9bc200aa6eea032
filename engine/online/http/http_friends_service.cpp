#include "engine/online/http/http_friends_service.h"

#include <exception>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/online/percent_encode.h"
#include "engine/online/private/json_fields.h"
#include "engine/online/private/http_online_provider_impl.h"

namespace kavo::online {
namespace {

// "state" of a presence answer; a member of the wrong type is a failed answer.
PresenceState ReadState(const std::optional<nlohmann::json>& answer) {
    if (!answer || !answer->is_object()) {
        return PresenceState::Offline;
    }
    const auto state = answer->find("state");
    if (state == answer->end() || !state->is_string()) {
        return PresenceState::Offline;
    }
    return ParsePresenceState(state->get_ref<const std::string&>());
}

}  // namespace

bool HttpFriendsService::SetPresence(PresenceState state) {
    if (!m_impl->HasToken()) {
        return false;
    }
    return m_impl->PostJson("/presence", {{"state", PresenceStateName(state)}}).has_value();
}

PresenceState HttpFriendsService::MyPresence() {
    if (!m_impl->HasToken()) {
        return PresenceState::Offline;
    }
    return ReadState(m_impl->GetJson("/presence/me"));
}

PresenceState HttpFriendsService::PresenceOf(std::string_view uid) {
    // Anyone's presence is public: no token test. An id that is no path
    // segment would ask for the collection instead.
    const std::optional<std::string> segment = EncodePathSegment(uid);
    if (!segment) {
        return PresenceState::Offline;
    }
    return ReadState(m_impl->GetJson("/presence/" + *segment));
}

bool HttpFriendsService::AddRecentPlayer(std::string_view uid, std::string_view displayName) {
    if (uid.empty() || !m_impl->HasToken()) {
        return false;
    }
    const nlohmann::json body = {{"uid", std::string(uid)}, {"displayName", std::string(displayName)}};
    return m_impl->PostJson("/recent-players", body).has_value();
}

std::vector<RecentPlayer> HttpFriendsService::RecentPlayers(std::uint32_t limit) {
    if (!m_impl->HasToken()) {
        return {};
    }
    const std::optional<nlohmann::json> answer = m_impl->GetJson("/recent-players?limit=" + std::to_string(limit));
    if (!answer) {
        return {};
    }
    // An element or member of another JSON type refuses the whole answer: a
    // partial list would look like players dropped.
    try {
        const nlohmann::json& list = ReadArrayField(*answer, "players");
        std::vector<RecentPlayer> players;
        for (const nlohmann::json& entry : list) {
            players.push_back(RecentPlayer{ReadStringField(entry, "uid"), ReadStringField(entry, "displayName"),
                                           ReadUnsignedField(entry, "lastSeen", std::numeric_limits<std::uint64_t>::max())});
        }
        return players;
    } catch (const std::exception&) {
        return {};
    }
}

bool HttpFriendsService::ClearRecentPlayers() {
    if (!m_impl->HasToken()) {
        return false;
    }
    return m_impl->Delete("/recent-players");
}

}  // namespace kavo::online
