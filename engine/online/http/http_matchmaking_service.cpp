/*
 * Submits, cancels and lists matchmaking tickets, and asks the backend to form matches. Nothing is
 * sent without a token. Process carries the most state: it posts the request, copies the installed
 * callback, reads the complete answer and only then reports the matches. The callback has its own
 * mutex, apart from the provider's request state, because it may be replaced while another thread
 * is in Process.
 */
#include "engine/online/http/http_matchmaking_service.h"

#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/online/percent_encode.h"
#include "engine/online/private/http_online_provider_impl.h"
#include "engine/online/private/json_fields.h"

namespace kavo::online {
// An empty string is the failure value, so callers must test for it before using the ticket id.
// maxPlayers is sent unchecked, 0 included.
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
        return ReadStringField(*answer, "ticketId");
    } catch (const std::exception&) {
        return {};
    }
}

bool HttpMatchmakingService::Cancel(std::string_view ticketId) {
    const std::optional<std::string> segment = EncodePathSegment(ticketId);
    // The tests run left to right, so the DELETE is sent only for an encodable id with a token
    // held.
    return segment && m_impl->HasToken() && m_impl->Delete("/matchmaking/tickets/" + *segment);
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
        std::vector<MatchmakingTicket> tickets;
        for (const nlohmann::json& t : ReadArrayField(*answer, "tickets")) {
            // A ticket without "maxPlayers" counts as 1 player. One that has it is read with the
            // 32-bit maximum as bound, so the cast loses nothing.
            tickets.push_back(MatchmakingTicket{
                ReadStringField(t, "ticketId"), ReadStringField(t, "playerUid"),
                ReadStringField(t, "playerDisplayName"), ReadStringField(t, "gameMode"),
                t.contains("maxPlayers")
                    ? static_cast<std::uint32_t>(ReadUnsignedField(t, "maxPlayers", std::numeric_limits<std::uint32_t>::max()))
                    : 1u,
                ReadSignedField(t, "submittedAt")});
        }
        return tickets;
    } catch (const std::exception&) {
        return {};
    }
}

void HttpMatchmakingService::SetMatchCallback(MatchCallback callback) {
    // Pairs with the copy made in Process: a call already past that copy still reports its matches
    // to the earlier callback.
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
        // Held only for the copy. The callback later runs without this lock, so it may call
        // SetMatchCallback itself without deadlocking on the non-recursive mutex.
        const std::lock_guard lock(m_callbackMutex);
        callback = m_callback;
    }
    // The whole answer is read before any callback runs, so a malformed one
    // reports nothing rather than part of its matches.
    std::uint32_t formed = 0;
    std::vector<MatchmakingMatch> matches;
    try {
        formed = static_cast<std::uint32_t>(
            ReadUnsignedField(*answer, "formedCount", std::numeric_limits<std::uint32_t>::max()));
        // Without a callback "myMatches" is not read at all, so a malformed list then does not
        // spoil the count: a "formedCount" of 3 is still returned as 3.
        if (callback) {
            for (const nlohmann::json& m : ReadArrayField(*answer, "myMatches")) {
                MatchmakingMatch match{ReadStringField(m, "matchId"), ReadStringField(m, "gameMode"), {}};
                for (const nlohmann::json& uid : ReadArrayField(m, "playerUids")) {
                    if (!uid.is_string()) {
                        return 0;  // a player id of another type refuses the whole answer
                    }
                    match.playerUids.push_back(uid.get<std::string>());
                }
                matches.push_back(std::move(match));
            }
        }
    } catch (const std::exception&) {
        return 0;
    }
    // Matches exist only when the callback was set, so it needs no second test. The loop is
    // outside the try: an exception from the callback reaches the caller, and the remaining
    // matches are not reported.
    for (const MatchmakingMatch& match : matches) {
        callback(match);
    }
    return formed;
}

}  // namespace kavo::online
