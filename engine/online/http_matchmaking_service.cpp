/*
 * Submits, cancels and lists matchmaking tickets, and lets the caller drive matching through
 * Process, which asks the backend for a round and reports the user's matches to a stored callback.
 * Nothing runs in the background here: matches are reported only during a Process call and on its
 * thread. The callback is the state guarded by the mutex; tickets are not kept and are fetched
 * anew by each Tickets call.
 */
#include "engine/online/http_matchmaking_service.h"

#include <limits>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/online/percent_encode.h"
#include "engine/online/private/http_online_provider_impl.h"
#include "engine/online/private/json_fields.h"

namespace kavo::online {
namespace {

// Returns a reference, either into `object` or to the caller's `empty`, so both must outlive its
// use; this avoids copying the array. An absent key counts as an empty list, while a present value
// of another type throws a library exception that the callers' catch blocks already handle.
const nlohmann::json& ArrayMember(const nlohmann::json& object, const char* key, const nlohmann::json& empty) {
    const nlohmann::json* member = FindMember(object, key);
    if (member == nullptr) {
        return empty;
    }
    if (!member->is_array()) {
        throw nlohmann::json::type_error::create(302, "'" + std::string(key) + "' is not an array", nullptr);
    }
    return *member;
}

}  // namespace

std::string HttpMatchmakingService::SubmitTicket(std::string_view gameMode, std::uint32_t maxPlayers) {
    if (!m_impl->HasToken() || gameMode.empty()) {
        return {};
    }
    const nlohmann::json body = {{"gameMode", std::string(gameMode)}, {"maxPlayers", maxPlayers}};
    const std::optional<nlohmann::json> answer = m_impl->PostJson("/matchmaking/tickets", body);
    if (!answer) {
        return {};
    }
    try {
        // An answer without "ticketId" gives an empty string, the same as a failure; an id that is
        // not a string throws.
        return answer->value("ticketId", std::string());
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

bool HttpMatchmakingService::Cancel(std::string_view ticketId) {
    return m_impl->HasToken() && m_impl->Delete("/matchmaking/tickets/" + PercentEncode(ticketId));
}

std::vector<MatchmakingTicket> HttpMatchmakingService::Tickets() {
    if (!m_impl->HasToken()) {
        return {};
    }
    const std::optional<nlohmann::json> answer = m_impl->GetJson("/matchmaking/tickets");
    if (!answer) {
        return {};
    }
    // One entry of another shape refuses the whole answer.
    try {
        // Declared outside the loop because ArrayMember may return a reference to it.
        const nlohmann::json empty = nlohmann::json::array();
        std::vector<MatchmakingTicket> tickets;
        for (const nlohmann::json& t : ArrayMember(*answer, "tickets", empty)) {
            tickets.push_back(MatchmakingTicket{
                t.value("ticketId", std::string()), t.value("playerUid", std::string()),
                t.value("playerDisplayName", std::string()), t.value("gameMode", std::string()),
                static_cast<std::uint32_t>(UnsignedField(t, "maxPlayers", 1, std::numeric_limits<std::uint32_t>::max())),
                IntegerField(t, "submittedAt", 0)});
        }
        return tickets;
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

// Takes the lock because Process may be copying the callback on another thread. An empty callback
// switches reporting off.
void HttpMatchmakingService::SetMatchCallback(MatchCallback callback) {
    const std::lock_guard lock(m_callbackMutex);
    m_callback = std::move(callback);
}

std::uint32_t HttpMatchmakingService::Process() {
    if (!m_impl->HasToken()) {
        return 0;
    }
    const std::optional<nlohmann::json> answer = m_impl->PostJson("/matchmaking/process", nlohmann::json::object());
    if (!answer) {
        return 0;
    }
    MatchCallback callback;
    {
        // Copied after the answer has arrived, so a callback set during the request is still used.
        // The lock is released before the callback runs, which lets it call SetMatchCallback
        // without deadlock; the replacement then takes effect at the next Process.
        const std::lock_guard lock(m_callbackMutex);
        callback = m_callback;
    }
    // The whole answer is read before any callback runs, so a malformed one
    // reports nothing rather than part of its matches.
    std::uint32_t formed = 0;
    std::vector<MatchmakingMatch> matches;
    try {
        formed = static_cast<std::uint32_t>(
            UnsignedField(*answer, "formedCount", 0, std::numeric_limits<std::uint32_t>::max()));
        // Without a callback "myMatches" is not looked at, so a fault in it cannot affect the
        // returned count.
        if (callback) {
            const nlohmann::json empty = nlohmann::json::array();
            for (const nlohmann::json& m : ArrayMember(*answer, "myMatches", empty)) {
                MatchmakingMatch match{m.value("matchId", std::string()), m.value("gameMode", std::string()), {}};
                for (const nlohmann::json& uid : ArrayMember(m, "playerUids", empty)) {
                    match.playerUids.push_back(uid.get<std::string>());
                }
                matches.push_back(std::move(match));
            }
        }
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    // `matches` stays empty when there is no callback, so an empty one is never called. An
    // exception from the callback is not caught here and reaches the caller of Process.
    for (const MatchmakingMatch& match : matches) {
        callback(match);
    }
    // The backend's count, not the number of callbacks: "formedCount" 3 with one entry in
    // "myMatches" gives one call and returns 3.
    return formed;
}

}  // namespace kavo::online
