#include "engine/online/private/http_online_provider_impl.h"

#include <atomic>
#include <utility>

#include "engine/core/log.h"
#include "engine/diagnostics/bounded_http_client.h"
#include "engine/diagnostics/http_url.h"
#include "engine/diagnostics/url_for_log.h"
#include "engine/online/private/http_transport.h"
#include "engine/online/private/json_text.h"
#include "engine/online/private/loopback_host.h"

namespace kavo::online {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::nanoseconds kFailureLogWindow = 5s;
constexpr std::chrono::nanoseconds kProbeWindow = 5s;

std::chrono::nanoseconds MonotonicNow() {
    return std::chrono::steady_clock::now().time_since_epoch();
}

// A control byte or space would be sent on the request line or in the
// Host header as written.
bool HasUnsafeByte(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

std::optional<nlohmann::json> ParseBoundedJson(const std::string& text) {
    // Deeper JSON is refused rather than parsed: a few megabytes of brackets
    // would otherwise become hundreds of megabytes of nested values.
    if (JsonNestsDeeperThan(text, kMaxJsonDepth)) {
        return std::nullopt;
    }
    return ParseJsonText(text);
}

// Reads an optional string member: `fallback` when absent, none when present
// with another JSON type.
std::optional<std::string> OptionalString(const nlohmann::json& object, const char* key, const std::string& fallback) {
    const auto it = object.find(key);
    if (it == object.end()) {
        return fallback;
    }
    if (!it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::atomic<bool> g_warnedPlainCredentials{false};

}  // namespace

std::string HttpOnlineProvider::Impl::DumpCompact(const nlohmann::json& value) {
    // Bytes that are not UTF-8 are replaced rather than throwing.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

HttpOnlineProvider::Impl::Impl(HttpOnlineConfig config)
    : url(std::move(config.url)),
      apiKey(std::move(config.apiKey)),
      connectTimeoutMs(config.connectTimeoutMs),
      readWriteTimeoutMs(config.readWriteTimeoutMs),
      clock(MonotonicNow) {
    const diagnostics::ParsedHttpUrl parsed = diagnostics::ParseHttpUrl(url);
    if (parsed.valid && (parsed.scheme == "http" || parsed.scheme == "https") && !HasUnsafeByte(url)) {
        valid = true;
        https = parsed.scheme == "https";
        host = parsed.host;
        port = parsed.port;
        std::string path = parsed.path;
        // "http://h/api/" must not make every target "/api//v1/...".
        while (!path.empty() && path.back() == '/') {
            path.pop_back();
        }
        basePath = std::move(path);
    } else {
        core::Log(core::LogLevel::Error, "Core", "HttpOnlineProvider: invalid --online-url '{}' (need http://host[:port])",
                  diagnostics::UrlForLog(url));
    }
}

HttpResult HttpOnlineProvider::Impl::SendRaw(std::string_view method, const std::string& path, const std::string& body,
                                             std::string_view contentType, const std::string& contentHash,
                                             std::size_t maxBodyBytes) {
    if (!valid) {
        return {};
    }
    HttpTransportRequest request;
    request.https = https;
    request.host = host;
    request.port = port;
    request.connectTimeoutMs = connectTimeoutMs;
    request.readWriteTimeoutMs = readWriteTimeoutMs;
    request.method = std::string(method);
    request.target = basePath + path;
    request.body = body;
    request.contentType = std::string(contentType);
    request.maxBodyBytes = maxBodyBytes;
    if (!token.empty()) {
        request.headers.emplace_back("Authorization", "Bearer " + token);
    }
    if (!apiKey.empty()) {
        request.headers.emplace_back("X-Kavo-Api-Key", apiKey);
    }
    if (!contentHash.empty()) {
        request.headers.emplace_back("X-Kavo-Content-Hash", contentHash);
    }
    if (!https && (!token.empty() || !apiKey.empty()) && !IsLoopbackHost(host) &&
        !g_warnedPlainCredentials.exchange(true)) {
        core::Log(core::LogLevel::Warning, "Core",
                  "HttpOnlineProvider: the bearer token and API key travel unencrypted over plain http to '{}'; use "
                  "https for a backend off this machine",
                  host);
    }
    HttpTransportResponse response = PerformHttpRequest(request);
    if (!response.ok) {
        HttpResult failed;
        LogFailure(response.failure.empty() ? std::string("transport error") : "transport error: " + response.failure,
                   failed);
        return failed;
    }
    return HttpResult{true, response.status, std::move(response.body)};
}

HttpResult HttpOnlineProvider::Impl::Send(std::string_view method, const std::string& path, const std::string& body,
                                          std::string_view contentType, const std::string& contentHash,
                                          std::size_t maxBodyBytes) {
    const std::lock_guard lock(requestMutex);
    const std::string full = "/v1" + path;
    HttpResult result = SendRaw(method, full, body, contentType, contentHash, maxBodyBytes);
    if (result.ok && result.status == 401 && !uid.empty() && SignInLocked()) {
        // One renewal only: the repeat's answer stands, whatever it is.
        result = SendRaw(method, full, body, contentType, contentHash, maxBodyBytes);
    }
    return result;
}

std::optional<nlohmann::json> HttpOnlineProvider::Impl::GetJson(const std::string& path) {
    return ParseJsonResponse(Send("GET", path, std::string(), "", std::string()));
}

std::optional<nlohmann::json> HttpOnlineProvider::Impl::PostJson(const std::string& path, const nlohmann::json& value) {
    return ParseJsonResponse(Send("POST", path, DumpCompact(value), "application/json", std::string()));
}

bool HttpOnlineProvider::Impl::Delete(const std::string& path) {
    const HttpResult result = Send("DELETE", path, std::string(), "", std::string());
    return result.ok && (result.status == 200 || result.status == 204);
}

std::optional<nlohmann::json> HttpOnlineProvider::Impl::ParseJsonResponse(const HttpResult& result) {
    if (!result.ok || result.status < 200 || result.status > 299) {
        return std::nullopt;
    }
    if (result.body.empty()) {
        return nlohmann::json::object();  // a 204 counts as success
    }
    std::optional<nlohmann::json> value = ParseBoundedJson(result.body);
    if (!value || !(value->is_object() || value->is_array())) {
        return std::nullopt;
    }
    return value;
}

bool HttpOnlineProvider::Impl::HasToken() {
    const std::lock_guard lock(requestMutex);
    return !token.empty();
}

bool HttpOnlineProvider::Impl::SignInLocked() {
    const std::string body = DumpCompact({{"uid", uid}, {"displayName", displayName}});
    const HttpResult result = SendRaw("POST", "/v1/auth/signin", body, "application/json", std::string());
    if (!result.ok || result.status != 200) {
        LogFailure("sign-in failed", result);
        return false;
    }
    const std::optional<nlohmann::json> answer = ParseBoundedJson(result.body);
    if (!answer || !answer->is_object()) {
        return false;
    }
    // Members of another JSON type than a string refuse the whole answer:
    // the earlier token and user stay, as for a missing token.
    const std::optional<std::string> newToken = OptionalString(*answer, "token", std::string());
    const std::optional<std::string> newUid = OptionalString(*answer, "uid", uid);
    const std::optional<std::string> newName = OptionalString(*answer, "displayName", displayName);
    if (!newToken || newToken->empty() || !newUid || !newName) {
        return false;
    }
    // Sent back in the Authorization header of every later request, where
    // CR or LF would start header lines the server chose.
    if (diagnostics::HasLineBreakOrNul(*newToken)) {
        core::Log(core::LogLevel::Error, "Core", "HttpOnlineProvider: sign-in answer refused: its token holds CR, LF or NUL");
        return false;
    }
    token = *newToken;
    currentUser = OnlineUser{*newUid, *newName, true};
    return true;
}

void HttpOnlineProvider::Impl::LogFailure(std::string_view message, const HttpResult& result) {
    const std::chrono::nanoseconds now = clock();
    if (lastFailureLog != std::chrono::nanoseconds::zero() && now - lastFailureLog < kFailureLogWindow) {
        return;
    }
    lastFailureLog = now;
    core::Log(core::LogLevel::Warning, "Core", "HttpOnlineProvider: {} (url: {}, status: {})", message,
              diagnostics::UrlForLog(url), result.status);
}

bool HttpOnlineProvider::Impl::IsAvailable() {
    const std::lock_guard availabilityLock(availabilityMutex);
    const std::chrono::nanoseconds now = clock();
    if (lastProbe != std::chrono::nanoseconds::zero() && now - lastProbe < kProbeWindow) {
        return available;
    }
    bool answer = false;
    if (valid) {
        const std::lock_guard requestLock(requestMutex);
        const HttpResult result = SendRaw("GET", "/v1/health", std::string(), "", std::string());
        answer = result.ok && result.status == 200;
    }
    available = answer;
    lastProbe = now;
    return available;
}

}  // namespace kavo::online
