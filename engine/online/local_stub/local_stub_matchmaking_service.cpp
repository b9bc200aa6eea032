/*
 * Holds waiting players in one vector and forms matches from them on request. Submitting appends
 * at the back and cancelling erases in place, so a ticket's position is its age. Submitting
 * matches nobody: tickets wait until Process scans the vector, takes a full group out and hands
 * the match to the callback, if one is set.
 */
#include "engine/online/local_stub/local_stub_matchmaking_service.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "engine/online/services/identity_service.h"
#include "engine/online/private/json_fields.h"

namespace kavo::online {

std::string LocalStubMatchmakingService::SubmitTicket(std::string_view gameMode, std::uint32_t maxPlayers) {
    if (gameMode.empty() || maxPlayers == 0 || m_identity == nullptr || !m_identity->IsSignedIn()) {
        return {};
    }
    OnlineUser user = m_identity->CurrentUser();
    // The uid alone is compared, so a player waiting in one mode cannot queue for another until
    // that ticket is gone. This must run before user.uid is moved into the new ticket below.
    if (std::any_of(m_queue.begin(), m_queue.end(), [&](const MatchmakingTicket& t) { return t.playerUid == user.uid; })) {
        return {};
    }
    std::string id = "ticket-" + std::to_string(m_nextTicket++);
    m_queue.push_back(MatchmakingTicket{id, std::move(user.uid), std::move(user.displayName), std::string(gameMode),
                                        maxPlayers, static_cast<std::int64_t>(UnixTimeSeconds())});
    return id;
}

bool LocalStubMatchmakingService::Cancel(std::string_view ticketId) {
    const auto found =
        std::find_if(m_queue.begin(), m_queue.end(), [&](const MatchmakingTicket& t) { return t.ticketId == ticketId; });
    if (found == m_queue.end()) {
        return false;
    }
    m_queue.erase(found);
    return true;
}

std::vector<MatchmakingTicket> LocalStubMatchmakingService::Tickets() {
    return m_queue;
}

void LocalStubMatchmakingService::SetMatchCallback(MatchCallback callback) {
    m_callback = std::move(callback);
}

std::uint32_t LocalStubMatchmakingService::Process() {
    std::uint32_t formed = 0;
    for (;;) {
        // The first anchor, oldest first, whose group fills; its partners are
        // the oldest fitting tickets after it.
        std::optional<std::vector<std::size_t>> group;
        for (std::size_t anchor = 0; anchor < m_queue.size() && !group; ++anchor) {
            const MatchmakingTicket& a = m_queue[anchor];
            // The anchor is the first member, so a ticket for 1 player forms a match alone. With
            // modes A, B, B for 2 players each, anchor 0 finds no partner and anchor 1 takes index
            // 2, giving the group {1, 2}.
            std::vector<std::size_t> members{anchor};
            for (std::size_t k = anchor + 1; k < m_queue.size() && members.size() < a.maxPlayers; ++k) {
                if (m_queue[k].gameMode == a.gameMode && m_queue[k].maxPlayers == a.maxPlayers) {
                    members.push_back(k);
                }
            }
            if (members.size() == a.maxPlayers) {
                group = std::move(members);
            }
        }
        if (!group) {
            return formed;
        }
        // Built before the erase below, while the group's indices still point at its tickets.
        MatchmakingMatch match{"match-" + std::to_string(m_nextMatch++), m_queue[group->front()].gameMode, {}};
        for (const std::size_t index : *group) {
            match.playerUids.push_back(m_queue[index].playerUid);
        }
        // Back to front, so the indices still to erase stay valid.
        for (auto it = group->rbegin(); it != group->rend(); ++it) {
            m_queue.erase(m_queue.begin() + static_cast<std::ptrdiff_t>(*it));
        }
        ++formed;
        if (m_callback) {
            // A copy: the callback may replace itself.
            const MatchCallback callback = m_callback;
            // The group has already left the queue, so its players can submit again from here; the
            // next pass scans from the front and sees those tickets.
            callback(match);
        }
    }
}

}  // namespace kavo::online
