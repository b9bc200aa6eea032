#pragma once

#include <string>

namespace kavo::online {

class IdentityService;
class AchievementsService;
class LeaderboardsService;
class CloudSaveService;
class FriendsService;
class PartyService;
class MatchmakingService;
class SessionService;
class VoiceService;

/// The one object through which the engine reaches every online service.
/// The provider owns its services; a getter returns a non-owning pointer that
/// stays valid until the provider is destroyed, or null for a service this
/// provider does not offer, so callers test every pointer.
class OnlineProvider {
public:
    /// Destroys the provider and every service it owns.
    virtual ~OnlineProvider() = default;

    /// Display name: "LocalStub" or "KavoOnline".
    [[nodiscard]] virtual std::string Name() const = 0;
    /// Whether the backend can be reached now.
    [[nodiscard]] virtual bool IsAvailable() = 0;
    /// Sign-in, the signed-in user and the friends list.
    [[nodiscard]] virtual IdentityService* Identity() = 0;
    [[nodiscard]] virtual AchievementsService* Achievements() = 0;
    [[nodiscard]] virtual LeaderboardsService* Leaderboards() = 0;
    [[nodiscard]] virtual CloudSaveService* CloudSave() = 0;
    /// Presence and recent players.
    [[nodiscard]] virtual FriendsService* Friends() = 0;
    [[nodiscard]] virtual PartyService* Party() = 0;
    [[nodiscard]] virtual MatchmakingService* Matchmaking() = 0;
    [[nodiscard]] virtual SessionService* Sessions() = 0;
    /// Local voice-chat state.
    [[nodiscard]] virtual VoiceService* Voice() = 0;
};

/// Publishes the process-wide provider (null clears it); no ownership passes.
/// Main thread only.
void SetOnlineProvider(OnlineProvider* provider);

/// The published provider, or null before start-up and after shutdown.
/// Once the engine's online worker runs, only that worker calls into it: a
/// call may wait for a backend or another process's store lock.
[[nodiscard]] OnlineProvider* GetOnlineProvider();

}  // namespace kavo::online
