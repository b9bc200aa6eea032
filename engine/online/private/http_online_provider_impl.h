#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/online/http/http_achievements_service.h"
#include "engine/online/http/http_cloud_save_service.h"
#include "engine/online/http/http_friends_service.h"
#include "engine/online/http/http_identity_service.h"
#include "engine/online/http/http_leaderboards_service.h"
#include "engine/online/http/http_matchmaking_service.h"
#include "engine/online/http/http_party_service.h"
#include "engine/online/http/http_session_service.h"
#include "engine/online/http/http_online_config.h"
#include "engine/online/http/http_online_provider.h"
#include "engine/online/local_stub/local_stub_voice_service.h"
#include "engine/online/services/online_user.h"
#include "engine/online/private/http_result.h"

namespace kavo::online {

/// The largest JSON answer the request layer reads; a larger one is a
/// transport failure.
inline constexpr std::size_t kMaxJsonResponseBytes = 8u * 1024 * 1024;

/// The state shared by the HTTP provider and its services, and the request
/// layer they all use. Fields 4 to 8 are guarded by `requestMutex`, which is
/// not recursive: code already holding it calls SendRaw and SignInLocked.
/// Lock order: `availabilityMutex` before `requestMutex`, never the reverse.
struct HttpOnlineProvider::Impl {
    /// Takes the configuration, validates the URL (one error line when it is
    /// unusable) and builds the services.
    explicit Impl(HttpOnlineConfig config);

    // 1. Configuration.
    std::string url;
    std::string apiKey;  // a secret: never logged
    std::int32_t connectTimeoutMs = 2000;
    std::int32_t readWriteTimeoutMs = 5000;
    // 2-3. The accepted URL's parts.
    bool valid = false;
    bool https = false;
    std::string host;
    std::uint16_t port = 0;
    std::string basePath;  // no trailing "/"; empty for a bare host
    // 4-7.
    std::mutex requestMutex;
    std::string token;        // bearer token; empty = signed out
    std::string uid;          // identity given to the last SignIn, kept for renewals
    std::string displayName;
    OnlineUser currentUser;   // as the last successful sign-in answered
    // 8. Monotonic time of the last failure line; zero for never.
    std::chrono::nanoseconds lastFailureLog{0};
    // 9-10. Services.
    HttpIdentityService identity{*this};
    HttpAchievementsService achievements{*this};  // keeps the definitions
    HttpLeaderboardsService leaderboards{*this};
    HttpCloudSaveService cloudSave{*this};
    HttpFriendsService friends{*this};
    HttpPartyService party{*this};
    HttpMatchmakingService matchmaking{*this};
    HttpSessionService sessions{*this};
    LocalStubVoiceService voice;
    // 11. The cached availability probe.
    std::mutex availabilityMutex;
    bool available = false;
    std::chrono::nanoseconds lastProbe{0};  // zero for never
    /// The monotonic clock behind both 5-second windows; tests replace it.
    std::function<std::chrono::nanoseconds()> clock;

    /// One request to basePath + path; the caller holds `requestMutex`.
    /// A body over `maxBodyBytes` counts as a transport failure.
    [[nodiscard]] HttpResult SendRaw(std::string_view method, const std::string& path, const std::string& body,
                                     std::string_view contentType, const std::string& contentHash,
                                     std::size_t maxBodyBytes = kMaxJsonResponseBytes);
    /// A request to "/v1" + path, renewing the token once on 401 and repeating.
    [[nodiscard]] HttpResult Send(std::string_view method, const std::string& path, const std::string& body,
                                  std::string_view contentType, const std::string& contentHash,
                                  std::size_t maxBodyBytes = kMaxJsonResponseBytes);
    [[nodiscard]] std::optional<nlohmann::json> GetJson(const std::string& path);
    /// Sends `value` compactly as "application/json".
    [[nodiscard]] std::optional<nlohmann::json> PostJson(const std::string& path, const nlohmann::json& value);
    /// True for 200 or 204.
    [[nodiscard]] bool Delete(const std::string& path);
    /// `value` as compact JSON text, bytes that are not UTF-8 replaced.
    [[nodiscard]] static std::string DumpCompact(const nlohmann::json& value);
    /// The object or array of a 2xx answer (an empty body gives an empty
    /// object); empty for anything else.
    [[nodiscard]] static std::optional<nlohmann::json> ParseJsonResponse(const HttpResult& result);
    [[nodiscard]] bool HasToken();
    /// Obtains a token for `uid` and `displayName`; the caller holds `requestMutex`.
    [[nodiscard]] bool SignInLocked();
    /// A warning line for a failed request, at most one per 5 s; the caller
    /// holds `requestMutex`.
    void LogFailure(std::string_view message, const HttpResult& result);
    /// The cached probe behind IsAvailable.
    [[nodiscard]] bool IsAvailable();
};

}  // namespace kavo::online
