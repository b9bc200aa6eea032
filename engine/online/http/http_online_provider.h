#pragma once

#include <memory>
#include <string>

#include "engine/online/http/http_online_config.h"
#include "engine/online/online_provider.h"

namespace kavo::online {

/// The provider used when a backend URL is given: every service operation is
/// one synchronous HTTP/1.1 request (http, or https verified against the
/// system trust store) to a REST API under "/v1", with a bearer token from
/// sign-in renewed once on 401. Requests block the calling thread up to
/// their time-outs. Services this build does not offer answer null.
class HttpOnlineProvider final : public OnlineProvider {
public:
    /// The state shared by the provider and its services, with the request
    /// layer they all use (engine/online/private/http_online_provider_impl.h).
    struct Impl;

    /// Validates the URL (an unusable one is logged once; the provider is
    /// still built and every request then fails at once) and builds the
    /// services. Sends nothing.
    explicit HttpOnlineProvider(HttpOnlineConfig config);
    ~HttpOnlineProvider() override;
    HttpOnlineProvider(const HttpOnlineProvider&) = delete;
    HttpOnlineProvider& operator=(const HttpOnlineProvider&) = delete;

    [[nodiscard]] std::string Name() const override { return "KavoOnline"; }
    /// Probes GET "/v1/health" at most once per 5 s; answers the cached result in between.
    [[nodiscard]] bool IsAvailable() override;
    [[nodiscard]] IdentityService* Identity() override;
    [[nodiscard]] AchievementsService* Achievements() override;
    [[nodiscard]] LeaderboardsService* Leaderboards() override;
    [[nodiscard]] CloudSaveService* CloudSave() override;
    [[nodiscard]] FriendsService* Friends() override;
    [[nodiscard]] PartyService* Party() override;
    [[nodiscard]] MatchmakingService* Matchmaking() override;
    [[nodiscard]] SessionService* Sessions() override;
    [[nodiscard]] VoiceService* Voice() override;

    /// The shared request state; for the HTTP services and for tests.
    [[nodiscard]] Impl& GetImpl() { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kavo::online
