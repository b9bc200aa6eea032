/*
 * Keeps a map of game sessions by id and applies the rules for who may create, change, join and
 * leave them. A change starts from SignedInCaller, looks for the caller's session through
 * CallersSession or HostedSession, checks its rule, edits m_sessions and then writes the whole map
 * with SaveToDisk. The constructor fills the map from the same file. Create and Join refuse anyone
 * already listed in a session, so these calls never put a player in two.
 */
#include "engine/online/local_stub_session_service.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/online/identity_service.h"
#include "engine/online/private/json_fields.h"
#include "engine/online/private/session_json.h"

namespace kavo::online {

LocalStubSessionService::LocalStubSessionService(std::string dataDirectory, IdentityService* identity)
    : m_dataDirectory(std::move(dataDirectory)),
      m_identity(identity),
      m_store("LocalStubSessionService", "onlineSessions") {
    (void)LoadFromDisk();
}

std::string LocalStubSessionService::FilePath() const {
    return m_dataDirectory + "/sessions.json";
}

// A null identity service and nobody signed in give the same empty answer, which the callers turn
// into a refusal: 0 from Create, false or no session elsewhere.
std::optional<LocalStubSessionService::Caller> LocalStubSessionService::SignedInCaller() const {
    if (m_identity == nullptr || !m_identity->IsSignedIn()) {
        return std::nullopt;
    }
    OnlineUser user = m_identity->CurrentUser();
    return Caller{std::move(user.uid), std::move(user.displayName)};
}

OnlineSession* LocalStubSessionService::CallersSession(const std::optional<Caller>& caller) {
    if (!caller) {
        return nullptr;
    }
    // The scan follows ascending ids and stops at the first match. The pointer returned aims into
    // the map, so it must not be used once that session is erased.
    for (auto& [id, session] : m_sessions) {
        if (std::any_of(session.members.begin(), session.members.end(),
                        [&](const SessionMember& m) { return m.uid == caller->uid; })) {
            return &session;
        }
    }
    return nullptr;
}

OnlineSession* LocalStubSessionService::HostedSession(const std::optional<Caller>& caller) {
    OnlineSession* session = CallersSession(caller);
    // A session is found only for a caller that has a value, so the null test must come before the
    // lambda reads caller->uid.
    if (session == nullptr ||
        std::none_of(session->members.begin(), session->members.end(),
                     [&](const SessionMember& m) { return m.uid == caller->uid && m.isHost; })) {
        return nullptr;
    }
    return session;
}

std::uint64_t LocalStubSessionService::Create(const SessionSettings& settings) {
    const std::optional<Caller> caller = SignedInCaller();
    // The creator takes the first place, so a capacity of 0 could not even hold the host.
    if (!caller || settings.maxPlayers == 0 || CallersSession(caller) != nullptr) {
        return 0;
    }
    // A hand-edited "nextId" may sit at or below a stored id (or at 0): the
    // new session then takes the id above every stored one instead of replacing one.
    std::uint64_t id = std::max<std::uint64_t>(m_nextId, 1);
    if (!m_sessions.empty() && m_sessions.rbegin()->first >= id) {
        // With m_nextId 3 and stored ids 3 and 7, the id becomes 8 and m_nextId 9. If the highest
        // stored id is the largest 64-bit value, adding one wraps to 0, which the next test
        // catches.
        id = m_sessions.rbegin()->first + 1;
    }
    if (id == 0) {
        return 0;  // every id is used up
    }
    m_nextId = id + 1;
    m_sessions[id] = OnlineSession{id, static_cast<std::int64_t>(UnixTimeSeconds()), settings,
                                   {SessionMember{caller->uid, caller->displayName, true}}};
    (void)SaveToDisk();  // the change stands in memory even when the save failed (logged)
    return id;
}

bool LocalStubSessionService::UpdateSettings(const SessionSettings& settings) {
    OnlineSession* session = HostedSession(SignedInCaller());
    // With 3 members a capacity of 3 passes and 2 is refused, so no update can push a member out.
    if (session == nullptr || settings.maxPlayers < session->members.size()) {
        return false;
    }
    session->settings = settings;
    (void)SaveToDisk();
    return true;
}

bool LocalStubSessionService::End() {
    const OnlineSession* session = HostedSession(SignedInCaller());
    if (session == nullptr) {
        return false;
    }
    // The id in the record equals the map key, since Create and LoadFromDisk take both from one
    // value. The session pointer is dead after this line.
    m_sessions.erase(session->id);
    (void)SaveToDisk();
    return true;
}

std::vector<OnlineSession> LocalStubSessionService::List(std::string_view gameMode) {
    std::vector<OnlineSession> listed;
    for (const auto& [id, session] : m_sessions) {
        // An empty gameMode matches every mode; anything else must match exactly. Listing needs no
        // sign-in.
        if (session.settings.visibility == SessionVisibility::Public &&
            (gameMode.empty() || session.settings.gameMode == gameMode)) {
            listed.push_back(session);
        }
    }
    return listed;
}

bool LocalStubSessionService::Join(std::uint64_t sessionId) {
    const std::optional<Caller> caller = SignedInCaller();
    if (!caller || CallersSession(caller) != nullptr) {
        return false;
    }
    const auto it = m_sessions.find(sessionId);
    // A hand-edited file may hold more members than its capacity, which >= also treats as full.
    if (it == m_sessions.end() || it->second.members.size() >= it->second.settings.maxPlayers) {
        return false;
    }
    it->second.members.push_back(SessionMember{caller->uid, caller->displayName, false});
    (void)SaveToDisk();
    return true;
}

bool LocalStubSessionService::Leave() {
    const std::optional<Caller> caller = SignedInCaller();
    OnlineSession* session = CallersSession(caller);
    if (session == nullptr) {
        return false;
    }
    // Cannot be end(): CallersSession has just found this uid among the members.
    const auto first = std::find_if(session->members.begin(), session->members.end(),
                                    [&](const SessionMember& m) { return m.uid == caller->uid; });
    if (first->isHost) {
        m_sessions.erase(session->id);  // every other member is then in no session
    } else {
        // Drops every entry with this uid, so a player listed twice in a hand-edited file is not
        // still a member after leaving.
        std::erase_if(session->members, [&](const SessionMember& m) { return m.uid == caller->uid; });
    }
    (void)SaveToDisk();
    return true;
}

std::optional<OnlineSession> LocalStubSessionService::Current() {
    const OnlineSession* session = CallersSession(SignedInCaller());
    return session != nullptr ? std::optional<OnlineSession>(*session) : std::nullopt;
}

bool LocalStubSessionService::SaveToDisk() {
    nlohmann::json sessions = nlohmann::json::array();
    for (const auto& [id, session] : m_sessions) {
        sessions.push_back(SessionToJson(session, SessionJsonForm::File));
    }
    // The next id is saved too, so that an ended session's id is not handed out again after a
    // restart: with sessions 1 and 2, ending 2 leaves it at 3.
    return m_store.Save(FilePath(), {{"nextId", m_nextId}, {"sessions", std::move(sessions)}}, true);
}

bool LocalStubSessionService::LoadFromDisk() {
    const LocalJsonStore::LoadResult result = m_store.Load(FilePath(), "LoadFromDisk", [this](const nlohmann::json& root) {
        // The next id first, then each session inserted as soon as it is read:
        // a value of the wrong type throws and leaves what was read before it.
        m_nextId = root.contains("nextId")
                       ? ReadUnsignedField(root, "nextId", std::numeric_limits<std::uint64_t>::max())
                       : 1;
        if (const auto sessions = root.find("sessions"); sessions != root.end() && sessions->is_array()) {
            for (const nlohmann::json& entry : *sessions) {
                OnlineSession session = SessionFromJson(entry, SessionJsonForm::File);
                // 0 is the failure answer of Create, so it cannot be a session's id; of two
                // entries with the same id the first is kept.
                if (session.id != 0 && !m_sessions.contains(session.id)) {
                    m_sessions.emplace(session.id, std::move(session));
                }
            }
        }
    });
    return result == LocalJsonStore::LoadResult::Loaded;
}

}  // namespace kavo::online
