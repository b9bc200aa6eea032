/*
 * Forwards the provider interface to one Impl, which is built from the moved-in config and owned
 * by the provider. The accessors hand out addresses of services stored inside that Impl, so the
 * pointers are not null, stay the same between calls and dangle once the provider is destroyed.
 */
#include "engine/online/http/http_online_provider.h"

#include <utility>

#include "engine/online/private/http_online_provider_impl.h"

namespace kavo::online {

HttpOnlineProvider::HttpOnlineProvider(HttpOnlineConfig config) : m_impl(std::make_unique<Impl>(std::move(config))) {}

// Defaulted here rather than in the header because unique_ptr can only delete Impl where its
// definition is visible.
HttpOnlineProvider::~HttpOnlineProvider() = default;

bool HttpOnlineProvider::IsAvailable() {
    return m_impl->IsAvailable();
}

IdentityService* HttpOnlineProvider::Identity() {
    return &m_impl->identity;
}

AchievementsService* HttpOnlineProvider::Achievements() {
    return &m_impl->achievements;
}

LeaderboardsService* HttpOnlineProvider::Leaderboards() {
    return &m_impl->leaderboards;
}

CloudSaveService* HttpOnlineProvider::CloudSave() {
    return &m_impl->cloudSave;
}

FriendsService* HttpOnlineProvider::Friends() {
    return &m_impl->friends;
}

PartyService* HttpOnlineProvider::Party() {
    return &m_impl->party;
}

MatchmakingService* HttpOnlineProvider::Matchmaking() {
    return &m_impl->matchmaking;
}

SessionService* HttpOnlineProvider::Sessions() {
    return &m_impl->sessions;
}

VoiceService* HttpOnlineProvider::Voice() {
    return &m_impl->voice;
}

}  // namespace kavo::online
