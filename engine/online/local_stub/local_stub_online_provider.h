#pragma once

#include <memory>
#include <string>

#include "engine/online/online_provider.h"

namespace kavo::online {

class LocalStubIdentityService;
class LocalStubAchievementsService;
class LocalStubLeaderboardsService;
class LocalStubCloudSaveService;
class LocalStubFriendsService;
class LocalStubPartyService;
class LocalStubMatchmakingService;
class LocalStubSessionService;
class LocalStubVoiceService;

/// The provider used without a backend URL: every service keeps its state in
/// memory and, where it has any to keep, in JSON files under the data
/// directory (the Saved directory + "/Online"). Needs no network; creates
/// nothing on disk until a service saves; the leaderboards file is read at
/// construction, as are the parties and sessions files.
class LocalStubOnlineProvider final : public OnlineProvider {
public:
    /// Builds the services, identity first since the others ask it who is signed in.
    explicit LocalStubOnlineProvider(std::string dataDirectory);
    /// Destroys the services in reverse order: voice first, identity last.
    ~LocalStubOnlineProvider() override;

    [[nodiscard]] std::string Name() const override { return "LocalStub"; }
    [[nodiscard]] bool IsAvailable() override { return true; }
    [[nodiscard]] IdentityService* Identity() override;
    [[nodiscard]] AchievementsService* Achievements() override;
    [[nodiscard]] LeaderboardsService* Leaderboards() override;
    [[nodiscard]] CloudSaveService* CloudSave() override;
    [[nodiscard]] FriendsService* Friends() override;
    [[nodiscard]] PartyService* Party() override;
    [[nodiscard]] MatchmakingService* Matchmaking() override;
    [[nodiscard]] SessionService* Sessions() override;
    [[nodiscard]] VoiceService* Voice() override;

private:
    std::unique_ptr<LocalStubIdentityService> m_identity;
    std::unique_ptr<LocalStubAchievementsService> m_achievements;
    std::unique_ptr<LocalStubLeaderboardsService> m_leaderboards;  // reads its shared file here
    std::unique_ptr<LocalStubCloudSaveService> m_cloudSave;
    std::unique_ptr<LocalStubFriendsService> m_friends;
    std::unique_ptr<LocalStubPartyService> m_party;
    std::unique_ptr<LocalStubMatchmakingService> m_matchmaking;
    std::unique_ptr<LocalStubSessionService> m_sessions;  // reads its shared file here
    std::unique_ptr<LocalStubVoiceService> m_voice;
};

}  // namespace kavo::online
