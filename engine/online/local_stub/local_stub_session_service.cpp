/*
 * Keeps online sessions in memory as a mirror of one JSON file and lets the signed-in user host,
 * join and leave them. Changes run as callbacks inside the store's Update; one that returns false
 * has changed nothing. The host is marked by a flag on the member entry, and changing the settings
 * or ending the session depends on that flag. Create gives it to the caller, and it is not passed
 * on.
 */
#include "engine/online/local_stub/local_stub_session_service.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/online/private/callers_record.h"
#include "engine/online/private/json_fields.h"
#include "engine/online/private/next_free_id.h"
#include "engine/online/private/session_json.h"
#include "engine/online/private/signed_in_user.h"

namespace kavo::online {

LocalStubSessionService::LocalStubSessionService(std::string dataDirectory, IdentityService* identity)
    : m_dataDirectory(std::move(dataDirectory)),
      m_identity(identity),
      m_store("LocalStubSessionService", "onlineSessions") {
    Refresh();
}

std::string LocalStubSessionService::FilePath() const {
    return m_dataDirectory + "/sessions.json";
}

OnlineSession* LocalStubSessionService::CallersSession(const std::optional<OnlineUser>& caller) {
    return CallersRecord(m_sessions, caller);
}

// Null both when the caller is in no session and when they are there as a plain member.
// UpdateSettings and End rely on this to turn away everyone but the host.
OnlineSession* LocalStubSessionService::HostedSession(const std::optional<OnlineUser>& caller) {
    OnlineSession* session = CallersSession(caller);
    if (session == nullptr ||
        std::none_of(session->members.begin(), session->members.end(),
                     [&](const SessionMember& m) { return m.uid == caller->uid && m.isHost; })) {
        return nullptr;
    }
    return session;
}

std::uint64_t LocalStubSessionService::Create(const SessionSettings& settings) {
    const std::optional<OnlineUser> caller = SignedInUser(m_identity);
    // A session for 0 players is refused, since the host already takes one place.
    if (!caller || settings.maxPlayers == 0) {
        return 0;
    }
    std::uint64_t created = 0;
    const bool written = m_store.Update(FilePath(), FileBinding(), [&] {
        if (CallersSession(caller) != nullptr) {
            return false;
        }
        const std::uint64_t id = NextFreeId(m_nextId, m_sessions);
        if (id == 0) {
            return false;  // every id is used up
        }
        // Stepping past the id keeps it from being given out again after the session ends, so an
        // old id cannot lead into a different session: 1 ends, the next is 2.
        m_nextId = id + 1;
        m_sessions[id] = OnlineSession{id,
                                       static_cast<std::int64_t>(UnixTimeSeconds()),
                                       settings,
                                       {SessionMember{caller->uid, caller->displayName, true}}};
        created = id;
        return true;
    });
    return written ? created : 0;
}

bool LocalStubSessionService::UpdateSettings(const SessionSettings& settings) {
    const std::optional<OnlineUser> caller = SignedInUser(m_identity);
    if (!caller) {
        return false;
    }
    bool updated = false;
    const bool written = m_store.Update(FilePath(), FileBinding(), [&] {
        OnlineSession* session = HostedSession(caller);
        // The limit may not drop below the number already in: with 4 members, 3 is refused and 4
        // accepted. The settings are then replaced as a whole, so the caller must also pass the
        // values that should stay.
        if (session == nullptr || settings.maxPlayers < session->members.size()) {
            return false;
        }
        session->settings = settings;
        updated = true;
        return true;
    });
    return written && updated;
}

bool LocalStubSessionService::End() {
    const std::optional<OnlineUser> caller = SignedInUser(m_identity);
    if (!caller) {
        return false;
    }
    bool ended = false;
    const bool written = m_store.Update(FilePath(), FileBinding(), [&] {
        const OnlineSession* session = HostedSession(caller);
        if (session == nullptr) {
            return false;
        }
        // Members live inside the session, so erasing it releases all of them at once.
        m_sessions.erase(session->id);
        ended = true;
        return true;
    });
    return written && ended;
}

// Works without sign-in. An empty gameMode matches all modes, and full sessions are listed as
// well, so a listed one may still refuse Join.
std::vector<OnlineSession> LocalStubSessionService::List(std::string_view gameMode) {
    Refresh();
    std::vector<OnlineSession> listed;
    for (const auto& [id, session] : m_sessions) {
        if (session.settings.visibility == SessionVisibility::Public &&
            (gameMode.empty() || session.settings.gameMode == gameMode)) {
            listed.push_back(session);
        }
    }
    return listed;
}

bool LocalStubSessionService::Join(std::uint64_t sessionId) {
    const std::optional<OnlineUser> caller = SignedInUser(m_identity);
    if (!caller) {
        return false;
    }
    bool joined = false;
    const bool written = m_store.Update(FilePath(), FileBinding(), [&] {
        if (CallersSession(caller) != nullptr) {
            return false;
        }
        // Visibility is not looked at, so a session that List leaves out can be joined by its id.
        const auto it = m_sessions.find(sessionId);
        // Tested within the update, together with the append, so the count belongs to the records
        // being changed. With maxPlayers 4, a session of 3 takes one more and a session of 4
        // refuses.
        if (it == m_sessions.end() || it->second.members.size() >= it->second.settings.maxPlayers) {
            return false;
        }
        it->second.members.push_back(SessionMember{caller->uid, caller->displayName, false});
        joined = true;
        return true;
    });
    return written && joined;
}

bool LocalStubSessionService::Leave() {
    const std::optional<OnlineUser> caller = SignedInUser(m_identity);
    if (!caller) {
        return false;
    }
    bool left = false;
    const bool written = m_store.Update(FilePath(), FileBinding(), [&] {
        OnlineSession* session = CallersSession(caller);
        if (session == nullptr) {
            return false;
        }
        // The result is used unchecked, relying on CallersSession returning a session that lists
        // the caller. Its host flag decides between ending the session and only leaving it.
        const auto first = std::find_if(session->members.begin(), session->members.end(),
                                        [&](const SessionMember& m) { return m.uid == caller->uid; });
        if (first->isHost) {
            m_sessions.erase(session->id);  // every other member is then in no session
        } else {
            std::erase_if(session->members, [&](const SessionMember& m) { return m.uid == caller->uid; });
        }
        left = true;
        return true;
    });
    return written && left;
}

std::optional<OnlineSession> LocalStubSessionService::Current() {
    Refresh();
    const OnlineSession* session = CallersSession(SignedInUser(m_identity));
    // Returned as a copy, so a later refresh that clears m_sessions does not affect it.
    return session != nullptr ? std::optional<OnlineSession>(*session) : std::nullopt;
}

LocalJsonStore::Binding LocalStubSessionService::FileBinding() {
    return {"LoadFromDisk",
            [this] {
                // Needed because LoadFromDisk skips ids already present: without the reset, a
                // session changed by another process would keep its old members and settings here.
                m_nextId = 1;
                m_sessions.clear();
            },
            [this](const nlohmann::json& root) { LoadFromDisk(root); }, [this] { return SaveToDisk(); }, true};
}

void LocalStubSessionService::Refresh() {
    m_store.Refresh(FilePath(), FileBinding());
}

nlohmann::json LocalStubSessionService::SaveToDisk() const {
    nlohmann::json sessions = nlohmann::json::array();
    for (const auto& [id, session] : m_sessions) {
        sessions.push_back(SessionToJson(session, SessionJsonForm::File));
    }
    // The next id is saved too, so numbering carries on after a restart even when all sessions
    // have ended.
    return {{"nextId", m_nextId}, {"sessions", std::move(sessions)}};
}

void LocalStubSessionService::LoadFromDisk(const nlohmann::json& root) {
    // The next id first, then each session inserted as soon as it is read:
    // a value of the wrong type throws and leaves what was read before it.
    m_nextId =
        root.contains("nextId") ? ReadUnsignedField(root, "nextId", std::numeric_limits<std::uint64_t>::max()) : 1;
    if (const auto sessions = root.find("sessions"); sessions != root.end() && sessions->is_array()) {
        for (const nlohmann::json& entry : *sessions) {
            OnlineSession session = SessionFromJson(entry, SessionJsonForm::File);
            // Id 0 is Create's answer for failure and so cannot name a session; of two entries
            // with one id, the first stays.
            if (session.id != 0 && !m_sessions.contains(session.id)) {
                m_sessions.emplace(session.id, std::move(session));
            }
        }
    }
}

}  // namespace kavo::online
