#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavo::test {

class ThrowawayCertificate;

/// One item of a multipart/form-data request body.
struct RecordedPart {
    std::string name;
    std::string fileName;
    std::string contentType;
    std::string content;
};

/// One request as the backend received it.
struct RecordedRequest {
    std::string method;
    std::string target;  // path and query, as sent (not decoded)
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;                 // empty for multipart/form-data, whose items are in `parts`
    std::vector<RecordedPart> parts;  // multipart/form-data items, in name order

    /// The first value of a header (names compared without case), "" when absent.
    [[nodiscard]] std::string Header(std::string_view name) const;
    [[nodiscard]] bool HasHeader(std::string_view name) const;
    /// The target without its query.
    [[nodiscard]] std::string Path() const;
};

/// How the backend answers one request.
struct BackendAnswer {
    enum class Kind {
        Normal,     // status, body and content type as given
        NoAnswer,   // the connection stays silent for `holdMs` (or until the backend stops)
        Oversized,  // status 200 and `oversizedBytes` bytes of JSON-looking text
    };
    Kind kind = Kind::Normal;
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::size_t oversizedBytes = 0;
    bool chunked = false;  // Oversized: no Content-Length, the size shows only while reading
    int holdMs = 0;

    static BackendAnswer Json(int status, std::string body);
    /// An empty body with this status.
    static BackendAnswer Status(int status);
    static BackendAnswer NoAnswer(int holdMs = 3000);
    static BackendAnswer Oversized(std::size_t bytes, bool chunked);
};

/// A small REST backend for tests, served by cpp-httplib on 127.0.0.1 at a
/// port the system picks, over http or (with a certificate) https. It keeps
/// its users, tokens and friends in memory and answers the endpoints under
/// "/v1": GET "/v1/health"; POST "/v1/auth/signin" ({"uid","displayName"} ->
/// {"token","uid","displayName"}) and "/v1/auth/signout"; GET, POST
/// "/v1/identity/friends" and DELETE "/v1/identity/friends/<id>" (bearer
/// token required, else 401); the achievements, leaderboards and cloud-save
/// endpoints of tests/common/test_online_service_routes.h. Further endpoints
/// join through SetRoute;
/// GET, POST, PUT, PATCH and DELETE reach routes and scripts, other methods
/// get the library's own 400 and are not recorded;
/// scripted answers (Script) take precedence over every route. Every request
/// is recorded. Thread-safe: requests are served on the backend's own threads.
class TestOnlineBackend {
public:
    /// Plain http.
    TestOnlineBackend();
    /// https with the given certificate and key.
    explicit TestOnlineBackend(const ThrowawayCertificate& certificate);
    ~TestOnlineBackend();
    TestOnlineBackend(const TestOnlineBackend&) = delete;
    TestOnlineBackend& operator=(const TestOnlineBackend&) = delete;

    /// False when the server could not listen (the test has then failed).
    [[nodiscard]] bool Ok() const;
    [[nodiscard]] std::uint16_t Port() const;
    /// "http://127.0.0.1:<port>" (https with a certificate); `host` replaces the address.
    [[nodiscard]] std::string Url(std::string_view host = "127.0.0.1") const;

    /// The next `times` requests matching `method` and `path` (either "" for
    /// any; a path ending in "/" matches every path below it) get `answer`
    /// instead of their route's. times -1: every matching request. Earlier
    /// scripts are consulted first.
    void Script(std::string method, std::string path, BackendAnswer answer, int times = 1);
    /// Drops every script.
    void ClearScripts();

    using Handler = std::function<BackendAnswer(const RecordedRequest&)>;
    /// Adds or replaces the route for `method` and `path` (matching as in
    /// Script). Called on a server thread; may call the backend's accessors.
    void SetRoute(std::string method, std::string path, Handler handler);

    [[nodiscard]] std::vector<RecordedRequest> Requests() const;
    /// The requests so far as "METHOD target", in the order they came.
    [[nodiscard]] std::vector<std::string> RequestTargets() const;
    [[nodiscard]] std::size_t RequestCount() const;
    void ClearRequests();

    /// The uid whose token the request's "Authorization: Bearer" carries.
    [[nodiscard]] std::optional<std::string> UserOf(const RecordedRequest& request) const;
    /// The friends stored for a uid, as (uid, displayName) in insertion order.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> FriendsOf(const std::string& uid) const;

private:
    struct State;
    void Start(bool https, const std::string& certPath, const std::string& keyPath);
    std::unique_ptr<State> m_state;
};

/// Decodes "%XX" escapes of a path segment; other bytes stay.
[[nodiscard]] std::string PercentDecode(std::string_view text);

}  // namespace kavo::test
