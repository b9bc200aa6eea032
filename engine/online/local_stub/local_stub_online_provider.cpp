/*
 * Builds the local services, owns them and hands them out through their interfaces. Every other
 * service except voice is given the identity service as a raw pointer, so identity is created
 * before them and destroyed after them.
 */
#include "engine/online/local_stub/local_stub_online_provider.h"

#include <utility>

#include "engine/online/local_stub/local_stub_achievements_service.h"
#include "engine/online/local_stub/local_stub_cloud_save_service.h"
#include "engine/online/local_stub/local_stub_friends_service.h"
#include "engine/online/local_stub/local_stub_identity_service.h"
#include "engine/online/local_stub/local_stub_leaderboards_service.h"
#include "engine/online/local_stub/local_stub_matchmaking_service.h"
#include "engine/online/local_stub/local_stub_party_service.h"
#include "engine/online/local_stub/local_stub_session_service.h"
#include "engine/online/local_stub/local_stub_voice_service.h"

namespace kavo::online {

// dataDirectory is passed on unchanged until sessions, the last service to need it, takes it by
// move; a service added after that one would get a moved-from string. The m_identity.get() calls
// rely on m_identity being declared first, since members are initialised in declaration order, not
// in the order written here.
LocalStubOnlineProvider::LocalStubOnlineProvider(std::string dataDirectory)
    : m_identity(std::make_unique<LocalStubIdentityService>(dataDirectory)),
      m_achievements(std::make_unique<LocalStubAchievementsService>(dataDirectory, m_identity.get())),
      m_leaderboards(std::make_unique<LocalStubLeaderboardsService>(dataDirectory, m_identity.get())),
      m_cloudSave(std::make_unique<LocalStubCloudSaveService>(dataDirectory, m_identity.get())),
      m_friends(std::make_unique<LocalStubFriendsService>(dataDirectory, m_identity.get())),
      m_party(std::make_unique<LocalStubPartyService>(dataDirectory, m_identity.get())),
      m_matchmaking(std::make_unique<LocalStubMatchmakingService>(m_identity.get())),
      m_sessions(std::make_unique<LocalStubSessionService>(std::move(dataDirectory), m_identity.get())),
      m_voice(std::make_unique<LocalStubVoiceService>()) {}

// The explicit resets keep this order even if the members are declared differently. The destructor
// has to live where the service classes are complete, because the header only forward-declares
// them.
LocalStubOnlineProvider::~LocalStubOnlineProvider() {
    m_voice.reset();
    m_sessions.reset();
    m_matchmaking.reset();
    m_party.reset();
    m_friends.reset();
    m_cloudSave.reset();
    m_leaderboards.reset();
    m_achievements.reset();
    m_identity.reset();
}

// The pointer stays owned by the provider and is valid until its destructor runs, as with the
// getters below.
IdentityService* LocalStubOnlineProvider::Identity() {
    return m_identity.get();
}

AchievementsService* LocalStubOnlineProvider::Achievements() {
    return m_achievements.get();
}

LeaderboardsService* LocalStubOnlineProvider::Leaderboards() {
    return m_leaderboards.get();
}

CloudSaveService* LocalStubOnlineProvider::CloudSave() {
    return m_cloudSave.get();
}

FriendsService* LocalStubOnlineProvider::Friends() {
    return m_friends.get();
}

PartyService* LocalStubOnlineProvider::Party() {
    return m_party.get();
}

MatchmakingService* LocalStubOnlineProvider::Matchmaking() {
    return m_matchmaking.get();
}

SessionService* LocalStubOnlineProvider::Sessions() {
    return m_sessions.get();
}

VoiceService* LocalStubOnlineProvider::Voice() {
    return m_voice.get();
}

}  // namespace kavo::online
