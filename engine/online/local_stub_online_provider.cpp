/*
 * Builds the services of the local provider and hands them out as plain pointers while keeping
 * ownership. Friends, party and matchmaking receive the same identity service, so they share one
 * signed-in user; voice is built without it.
 */
#include "engine/online/local_stub_online_provider.h"

#include <utility>

#include "engine/online/local_stub_friends_service.h"
#include "engine/online/local_stub_identity_service.h"
#include "engine/online/local_stub_party_service.h"
#include "engine/online/local_stub_matchmaking_service.h"
#include "engine/online/local_stub_voice_service.h"

namespace kavo::online {

// Identity has to exist before its pointer is passed on. The directory is copied rather than
// moved, since several services need it.
LocalStubOnlineProvider::LocalStubOnlineProvider(std::string dataDirectory)
    : m_identity(std::make_unique<LocalStubIdentityService>(dataDirectory)),
      m_friends(std::make_unique<LocalStubFriendsService>(dataDirectory, m_identity.get())),
      m_party(std::make_unique<LocalStubPartyService>(dataDirectory, m_identity.get())),
      m_matchmaking(std::make_unique<LocalStubMatchmakingService>(m_identity.get())),
      m_voice(std::make_unique<LocalStubVoiceService>()) {}

// Reverses the order above: the services given the identity pointer go first and identity goes
// last, so none of them outlives it.
LocalStubOnlineProvider::~LocalStubOnlineProvider() {
    m_voice.reset();
    m_matchmaking.reset();
    m_party.reset();
    m_friends.reset();
    m_identity.reset();
}

IdentityService* LocalStubOnlineProvider::Identity() {
    return m_identity.get();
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

VoiceService* LocalStubOnlineProvider::Voice() {
    return m_voice.get();
}

}  // namespace kavo::online
