/*
 * Runs a real HTTP or HTTPS server on the loopback address for tests, records the requests that
 * reach its handler and answers them. An answer comes from the first matching script, else from
 * the best matching route, else it is a 404. Requests are served on pool threads while the test
 * calls the public methods, so the shared lists are guarded by one mutex. Route handlers run with
 * that mutex released, because they lock it themselves. The destructor wakes held answers, stops
 * the server and joins its thread.
 */
#include "tests/common/test_online_backend.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/common/test_online_service_routes.h"
#include "tests/common/throwaway_certificate.h"

namespace kavo::test {
namespace {

// The sizes are compared first because this form of std::equal reads b as far as a reaches. The
// casts matter since tolower is undefined for negative char values.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// An empty pattern fits any path, one ending in a slash is a prefix, and the rest must match
// exactly. So "/v1/identity/friends/" fits "/v1/identity/friends/u1" but not
// "/v1/identity/friends".
bool PathMatches(const std::string& pattern, const std::string& path) {
    if (pattern.empty()) {
        return true;
    }
    if (pattern.back() == '/') {
        return path.compare(0, pattern.size(), pattern) == 0;
    }
    return path == pattern;
}

struct ScriptEntry {
    std::string method;
    std::string path;
    BackendAnswer answer;
    // Counted down on each match; the entry is removed on reaching 0. Values that start at 0 or
    // below are not counted and stay until the scripts are cleared.
    int remaining = 1;  // -1: forever
};

struct RouteEntry {
    std::string method;
    std::string path;
    TestOnlineBackend::Handler handler;
};

}  // namespace

// Gives the first match when a header is repeated. An absent header and an empty one both give an
// empty string; HasHeader tells them apart.
std::string RecordedRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualNoCase(key, name)) {
            return value;
        }
    }
    return {};
}

bool RecordedRequest::HasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return EqualNoCase(h.first, name); });
}

// Without a query, find returns npos and substr keeps the whole target. Escapes are left
// undecoded.
std::string RecordedRequest::Path() const {
    return target.substr(0, target.find('?'));
}

BackendAnswer BackendAnswer::Json(int status, std::string body) {
    BackendAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

BackendAnswer BackendAnswer::Status(int status) {
    return Json(status, std::string());
}

// holdMs is the longest the request is held; shutting the backend down ends the wait sooner.
BackendAnswer BackendAnswer::NoAnswer(int holdMs) {
    BackendAnswer answer;
    answer.kind = Kind::NoAnswer;
    answer.holdMs = holdMs;
    return answer;
}

BackendAnswer BackendAnswer::Oversized(std::size_t bytes, bool chunked) {
    BackendAnswer answer;
    answer.kind = Kind::Oversized;
    answer.oversizedBytes = bytes;
    answer.chunked = chunked;
    return answer;
}

// Turns %XX into one byte: "a%20b" becomes "a b", as 2 * 16 + 0 = 32. A cut-off or malformed
// escape such as "%4" or "%zz" is copied as it stands, and a plus sign is not turned into a space.
std::string PercentDecode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The mutex guards the flag, lists, maps and counter declared after it. The server, port and https
// members are set up in Start and not reassigned later, so they are read without it.
struct TestOnlineBackend::State {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = -1;
    bool https = false;

    mutable std::mutex mutex;
    std::condition_variable stopped;  // wakes silent answers at shutdown
    bool stopping = false;
    std::vector<ScriptEntry> scripts;
    std::vector<RouteEntry> routes;
    std::vector<RecordedRequest> requests;
    std::map<std::string, std::string> tokens;  // token -> uid
    // Signed-in uid to its friends as (uid, display name) pairs, in the order they were added.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> friends;
    int tokenCounter = 0;
};

TestOnlineBackend::TestOnlineBackend() {
    Start(false, {}, {});
}

TestOnlineBackend::TestOnlineBackend(const ThrowawayCertificate& certificate) {
    Start(true, certificate.CertPath(), certificate.KeyPath());
}

// The order matters: the state must exist before SetRoute locks its mutex, and the routes and
// catch-all handlers are in place before the listening thread starts. A failure is reported to the
// running test instead of thrown.
void TestOnlineBackend::Start(bool https, const std::string& certPath, const std::string& keyPath) {
    m_state = std::make_unique<State>();
    State& s = *m_state;
    s.https = https;
    if (https) {
        s.server = std::make_unique<httplib::SSLServer>(certPath.c_str(), keyPath.c_str());
    } else {
        s.server = std::make_unique<httplib::Server>();
    }
    // The library takes ownership of the pool. A held NoAnswer request occupies one of the four
    // workers for its whole wait.
    s.server->new_task_queue = [] { return new httplib::ThreadPool(4); };
    s.server->set_payload_max_length(64u * 1024 * 1024);

    // The built-in endpoints, in the form later ones use through SetRoute.
    SetRoute("GET", "/v1/health", [](const RecordedRequest&) { return BackendAnswer::Json(200, R"({"status":"ok"})"); });
    SetRoute("POST", "/v1/auth/signin", [this](const RecordedRequest& request) {
        // With exceptions turned off, bad JSON gives a discarded value that is not an object, so
        // it ends in the 400 below.
        const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("uid") || !body["uid"].is_string() || body["uid"].get<std::string>().empty()) {
            return BackendAnswer::Json(400, R"({"error":"uid required"})");
        }
        const std::string uid = body["uid"].get<std::string>();
        const std::string name = body.value("displayName", std::string());
        std::string token;
        {
            // Counting and storing under one lock gives parallel sign-ins different tokens,
            // starting at "token-1". Signing in again adds a token and leaves the user's earlier
            // ones valid.
            const std::lock_guard lock(m_state->mutex);
            token = "token-" + std::to_string(++m_state->tokenCounter);
            m_state->tokens[token] = uid;
        }
        return BackendAnswer::Json(200, nlohmann::json{{"token", token}, {"uid", uid}, {"displayName", name}}.dump());
    });
    SetRoute("POST", "/v1/auth/signout", [this](const RecordedRequest& request) {
        const std::string auth = request.Header("Authorization");
        const std::lock_guard lock(m_state->mutex);
        // "Bearer " is seven characters long, hence substr(7). An unknown token or a missing
        // header changes nothing and still gets 204.
        if (auth.rfind("Bearer ", 0) == 0) {
            m_state->tokens.erase(auth.substr(7));
        }
        return BackendAnswer::Status(204);
    });
    SetRoute("GET", "/v1/identity/friends", [this](const RecordedRequest& request) {
        // UserOf and FriendsOf each lock the mutex, which is not recursive, so this handler must
        // not hold it when calling them.
        const std::optional<std::string> uid = UserOf(request);
        if (!uid) {
            return BackendAnswer::Json(401, R"({"error":"unauthorized"})");
        }
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [id, name] : FriendsOf(*uid)) {
            list.push_back({{"uid", id}, {"displayName", name}});
        }
        return BackendAnswer::Json(200, nlohmann::json{{"friends", list}}.dump());
    });
    SetRoute("POST", "/v1/identity/friends", [this](const RecordedRequest& request) {
        const std::optional<std::string> uid = UserOf(request);
        if (!uid) {
            return BackendAnswer::Json(401, R"({"error":"unauthorized"})");
        }
        const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("uid") || !body["uid"].is_string()) {
            return BackendAnswer::Json(400, R"({"error":"uid required"})");
        }
        // Locked only after UserOf has returned, as that takes the same mutex.
        const std::lock_guard lock(m_state->mutex);
        auto& list = m_state->friends[*uid];
        const std::string id = body["uid"].get<std::string>();
        // Adding a friend twice succeeds but keeps the first entry and its display name.
        if (std::none_of(list.begin(), list.end(), [&](const auto& f) { return f.first == id; })) {
            list.emplace_back(id, body.value("displayName", std::string()));
        }
        return BackendAnswer::Json(200, R"({"ok":true})");
    });
    SetRoute("DELETE", "/v1/identity/friends/", [this](const RecordedRequest& request) {
        const std::optional<std::string> uid = UserOf(request);
        if (!uid) {
            return BackendAnswer::Json(401, R"({"error":"unauthorized"})");
        }
        // The id is cut from the raw path and decoded afterwards, so an encoded slash stays part
        // of it: "a%2Fb" gives "a/b".
        const std::string id = PercentDecode(request.Path().substr(std::string("/v1/identity/friends/").size()));
        const std::lock_guard lock(m_state->mutex);
        auto& list = m_state->friends[*uid];
        const auto found = std::find_if(list.begin(), list.end(), [&](const auto& f) { return f.first == id; });
        if (found == list.end()) {
            return BackendAnswer::Json(404, R"({"error":"no such friend"})");
        }
        list.erase(found);
        return BackendAnswer::Status(204);
    });

    AddServiceRoutes(*this);

    // One handler sees every path of every method the library serves, so
    // scripts and records cover requests no route knows.
    const auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        // Keeps the target as sent, query included, so tests can check its exact encoding.
        RecordedRequest record{req.method, req.target, {}, req.body, {}};
        for (const auto& [name, value] : req.headers) {
            record.headers.emplace_back(name, value);
        }
        for (const auto& [name, file] : req.files) {
            record.parts.push_back(RecordedPart{file.name, file.filename, file.content_type, file.content});
        }
        const std::string path = record.Path();
        BackendAnswer answer = BackendAnswer::Json(404, R"({"error":"not found"})");
        Handler handler;
        bool scripted = false;
        {
            // Recording the request and using up a script happen under one lock, so two parallel
            // requests cannot both take a script's last use. The block ends before the handler is
            // called.
            const std::lock_guard lock(m_state->mutex);
            m_state->requests.push_back(record);
            for (auto it = m_state->scripts.begin(); it != m_state->scripts.end(); ++it) {
                if ((it->method.empty() || it->method == req.method) && PathMatches(it->path, path)) {
                    // The answer is copied out before the entry may be erased. Erasing invalidates
                    // the iterator, so the loop has to break straight after.
                    answer = it->answer;
                    scripted = true;
                    if (it->remaining > 0 && --it->remaining == 0) {
                        m_state->scripts.erase(it);
                    }
                    break;
                }
            }
            if (!scripted) {
                // The longest matching pattern wins, so a prefix route never hides an exact one.
                std::size_t best = 0;
                for (const RouteEntry& route : m_state->routes) {
                    // Because of >=, the later of two equally long matches wins, and an empty
                    // pattern can be chosen while best is still 0.
                    if (route.method == req.method && PathMatches(route.path, path) && route.path.size() >= best) {
                        best = route.path.size();
                        handler = route.handler;
                    }
                }
            }
        }
        // Stays empty when a script matched or no route did; the answer is then the script's or
        // the 404 set above.
        if (handler) {
            answer = handler(record);
        }
        switch (answer.kind) {
        case BackendAnswer::Kind::NoAnswer: {
            std::unique_lock lock(m_state->mutex);
            // Waiting releases the mutex, so other requests go on. The predicate ignores stray
            // wake-ups and returns at once if shutdown has already begun. After the hold the
            // client gets an empty 200, unless it has given up by then.
            m_state->stopped.wait_for(lock, std::chrono::milliseconds(answer.holdMs), [this] { return m_state->stopping; });
            res.status = 200;
            break;
        }
        case BackendAnswer::Kind::Oversized: {
            res.status = 200;
            const std::size_t total = answer.oversizedBytes;
            // Sends one piece of at most 64 KiB, an opening bracket followed by spaces, so the
            // body is not complete JSON. A total of 100000 goes out as 65536 and then 34464 bytes.
            auto provider = [total](std::size_t offset, httplib::DataSink& sink) {
                static const std::string chunk = "[" + std::string(64 * 1024 - 1, ' ');
                const std::size_t n = std::min(chunk.size(), total - offset);
                return sink.write(chunk.data(), n);
            };
            if (answer.chunked) {
                // A chunked reply announces no length, so the client learns the size only by
                // reading. The lambda keeps its own count in sent and must call done() to end the
                // body.
                res.set_chunked_content_provider("application/json",
                                                 [total, provider, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                                                     if (sent >= total) {
                                                         sink.done();
                                                         return true;
                                                     }
                                                     const bool ok = provider(sent, sink);
                                                     // Advances by the same amount the provider has just
                                                     // been asked to write.
                                                     sent += std::min<std::size_t>(64 * 1024, total - sent);
                                                     return ok;
                                                 });
            } else {
                // Here the total is announced as the content length, so a client can refuse before
                // reading the body. The library tracks the offset and stops at the total.
                res.set_content_provider(total, "application/json",
                                         [provider](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                             return provider(offset, sink);
                                         });
            }
            break;
        }
        case BackendAnswer::Kind::Normal:
            res.status = answer.status;
            // Without a body no content type is set either, as for the 204 answers.
            if (!answer.body.empty()) {
                res.set_content(answer.body, answer.contentType.c_str());
            }
            break;
        }
    };
    s.server->Get(".*", serve);
    s.server->Post(".*", serve);
    s.server->Put(".*", serve);
    s.server->Patch(".*", serve);
    s.server->Delete(".*", serve);

    // The system picks a free port, so backends running at the same time do not collide.
    s.port = s.server->bind_to_any_port("127.0.0.1");
    if (s.port <= 0) {
        ADD_FAILURE() << "the test backend could not listen on 127.0.0.1";
        // Leaves the port non-positive, so Ok() is false, and starts no thread, which is why the
        // destructor checks joinable().
        return;
    }
    // The thread holds a plain pointer to the server, which stays valid because the destructor
    // joins before the state is freed.
    s.thread = std::thread([server = s.server.get()] { server->listen_after_bind(); });
    // A stop before the listener runs would be lost and the destructor's
    // join would wait forever, so the backend is ready before it is handed out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!s.server->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!s.server->is_running()) {
        ADD_FAILURE() << "the test backend did not start listening";
    }
}

// The flag is set under the mutex so that a waiting answer cannot miss the wake-up between its
// check and its sleep. Held answers are woken before the join; otherwise it could last as long as
// their hold time.
TestOnlineBackend::~TestOnlineBackend() {
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->stopped.notify_all();
    m_state->server->stop();
    if (m_state->thread.joinable()) {
        m_state->thread.join();
    }
}

// Tells whether a port was bound, not whether the listener came up in time.
bool TestOnlineBackend::Ok() const {
    return m_state->port > 0;
}

// Meaningful only while Ok() is true: a failed bind leaves -1, which the cast turns into 65535.
std::uint16_t TestOnlineBackend::Port() const {
    return static_cast<std::uint16_t>(m_state->port);
}

std::string TestOnlineBackend::Url(std::string_view host) const {
    return std::string(m_state->https ? "https://" : "http://") + std::string(host) + ":" + std::to_string(Port());
}

// Scripts are tried in the order they were added, so a sequence is built by calls: a 503 with
// times = 2 and then a 200 gives two failures before the success.
void TestOnlineBackend::Script(std::string method, std::string path, BackendAnswer answer, int times) {
    const std::lock_guard lock(m_state->mutex);
    m_state->scripts.push_back(ScriptEntry{std::move(method), std::move(path), std::move(answer), times});
}

void TestOnlineBackend::ClearScripts() {
    const std::lock_guard lock(m_state->mutex);
    m_state->scripts.clear();
}

// Keeps one handler per method and path, so a test can replace a built-in endpoint. A request
// already being served goes on with its own copy of the old handler.
void TestOnlineBackend::SetRoute(std::string method, std::string path, Handler handler) {
    const std::lock_guard lock(m_state->mutex);
    for (RouteEntry& route : m_state->routes) {
        if (route.method == method && route.path == path) {
            route.handler = std::move(handler);
            return;
        }
    }
    m_state->routes.push_back(RouteEntry{std::move(method), std::move(path), std::move(handler)});
}

// Returns a copy, which the test can go through while the server records more requests.
std::vector<RecordedRequest> TestOnlineBackend::Requests() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

std::vector<std::string> TestOnlineBackend::RequestTargets() const {
    std::vector<std::string> targets;
    // Requests() takes the lock and returns a copy, so none is held here.
    for (const RecordedRequest& r : Requests()) {
        targets.push_back(r.method + " " + r.target);
    }
    return targets;
}

std::size_t TestOnlineBackend::RequestCount() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->requests.size();
}

void TestOnlineBackend::ClearRequests() {
    const std::lock_guard lock(m_state->mutex);
    m_state->requests.clear();
}

// Gives nothing for a missing header, another scheme or an unknown or signed-out token. The
// "Bearer " prefix is matched with exact case.
std::optional<std::string> TestOnlineBackend::UserOf(const RecordedRequest& request) const {
    const std::string auth = request.Header("Authorization");
    if (auth.rfind("Bearer ", 0) != 0) {
        return std::nullopt;
    }
    const std::lock_guard lock(m_state->mutex);
    const auto found = m_state->tokens.find(auth.substr(7));
    if (found == m_state->tokens.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::vector<std::pair<std::string, std::string>> TestOnlineBackend::FriendsOf(const std::string& uid) const {
    const std::lock_guard lock(m_state->mutex);
    // Uses find because operator[] would add an empty list for an unknown user and is not allowed
    // on a const map.
    const auto found = m_state->friends.find(uid);
    return found == m_state->friends.end() ? std::vector<std::pair<std::string, std::string>>{} : found->second;
}

}  // namespace kavo::test
