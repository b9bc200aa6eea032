/*
 * Serves achievements, leaderboards and cloud saves to tests from plain maps in memory.
 * AddServiceRoutes registers lambdas that share one ServiceState, and each locks its mutex before
 * touching the maps, because requests run on the backend's own threads. Handlers that need a user
 * ask the backend for the uid before taking that lock, and answer 401 without one. Unlocks, score
 * submissions and uploads draw their times from one shared counter, so no two of them carry the
 * same time.
 */
#include "tests/common/test_online_service_routes.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/common/test_online_backend.h"

namespace kavo::test {
namespace {

struct Achievement {
    std::uint64_t progress = 0;
    bool unlocked = false;
    // Stays 0 until the unlock, then is set once and not moved by later requests.
    std::uint64_t unlockedAt = 0;
};

struct Entry {
    std::string uid;
    std::string displayName;
    std::int64_t score = 0;
    std::uint64_t submittedAt = 0;
};

struct Board {
    std::string displayName;
    bool descending = true;
    // Holds at most one entry per uid and is sorted again after each change, so an index in it is
    // a rank less one.
    std::vector<Entry> entries;  // board order
};

struct Slot {
    std::string bytes;
    // Kept as the uploader's header gave it; it is not computed from or compared with the bytes.
    std::string hash;
    std::uint64_t timestamp = 0;
};

struct ServiceState {
    std::mutex mutex;
    // Incremented before each use, so the first time handed out is 1001. Change it only under the
    // mutex.
    std::uint64_t clock = 1000;
    std::map<std::string, std::map<std::string, Achievement>> achievements;  // uid -> id -> state
    std::map<std::string, Board> boards;
    std::map<std::string, std::map<std::string, Slot>> cloud;  // uid -> slot -> data
};

BackendAnswer Unauthorized() {
    return BackendAnswer::Json(401, R"({"error":"unauthorized"})");
}

BackendAnswer Ok(const nlohmann::json& body) {
    return BackendAnswer::Json(200, body.dump());
}

nlohmann::json EntryJson(const Entry& e) {
    return {{"uid", e.uid}, {"displayName", e.displayName}, {"score", e.score}, {"submittedAt", e.submittedAt}};
}

// The path segment after `prefix`, decoded, and what follows it.
std::pair<std::string, std::string> Segment(const std::string& path, const std::string& prefix) {
    // The path must start with the prefix, which holds for routes registered under that prefix.
    // The split comes before the decoding, so an escaped slash stays inside the name:
    // "/v1/cloud/a%2Fb/info" gives "a/b" and "/info".
    const std::string rest = path.substr(prefix.size());
    const std::size_t slash = rest.find('/');
    return {PercentDecode(rest.substr(0, slash)), slash == std::string::npos ? std::string() : rest.substr(slash)};
}

std::uint64_t QueryNumber(const std::string& target, const std::string& key) {
    // Finds the key only as the first query parameter, right after the "?". The 2 skips "?" and
    // "=", so "/top?n=5" is read from the "5". A missing key or a value without digits gives 0,
    // which callers treat as not given.
    const std::size_t at = target.find("?" + key + "=");
    return at == std::string::npos ? 0 : std::strtoull(target.c_str() + at + key.size() + 2, nullptr, 10);
}

// Puts the best score first in the board's direction, and of equal scores the earlier submission.
// On a descending board 50 at 1002, 70 at 1003 and 50 at 1001 become 70, 50 at 1001, 50 at 1002.
// The caller holds the state's mutex.
void SortBoard(Board& board) {
    std::stable_sort(board.entries.begin(), board.entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.score != b.score) {
            return board.descending ? a.score > b.score : a.score < b.score;
        }
        return a.submittedAt < b.submittedAt;
    });
}

}  // namespace

void AddServiceRoutes(TestOnlineBackend& backend) {
    // Each handler captures a copy of this pointer, which keeps the state alive after this
    // function returns.
    auto state = std::make_shared<ServiceState>();
    // Not owned: the handlers call through it, so they must not run once the backend is gone.
    TestOnlineBackend* b = &backend;

    // Achievements.
    backend.SetRoute("GET", "/v1/achievements/state", [state, b](const RecordedRequest& r) {
        const std::optional<std::string> uid = b->UserOf(r);
        if (!uid) {
            return Unauthorized();
        }
        const std::lock_guard lock(state->mutex);
        nlohmann::json list = nlohmann::json::array();
        // Indexing creates an empty map for a user not seen before, so a new user gets an empty
        // list and not an error.
        for (const auto& [id, a] : state->achievements[*uid]) {
            list.push_back(
                {{"id", id}, {"progress", a.progress}, {"unlocked", a.unlocked}, {"unlockedAt", a.unlockedAt}});
        }
        return Ok({{"states", list}});
    });
    // Common body of the unlock and progress routes; the flag chooses between jumping to the
    // target and storing the reported progress.
    const auto change = [state, b](const RecordedRequest& r, bool unlock) {
        const std::optional<std::string> uid = b->UserOf(r);
        if (!uid) {
            return Unauthorized();
        }
        // With exceptions turned off, malformed JSON gives a discarded value that is not an
        // object, so it ends in the 400 below.
        const nlohmann::json body = nlohmann::json::parse(r.body, nullptr, false);
        // The object check must come first, since value() throws on other JSON types. A missing
        // number passes through its unsigned default, while a negative or fractional one is
        // refused.
        if (!body.is_object() || !body.value("id", nlohmann::json()).is_string() ||
            !body.value("maxProgress", nlohmann::json(0u)).is_number_unsigned() ||
            !body.value("progress", nlohmann::json(0u)).is_number_unsigned()) {
            return BackendAnswer::Json(400, R"({"error":"id required"})");
        }
        const std::lock_guard lock(state->mutex);
        Achievement& a = state->achievements[*uid][body["id"].get<std::string>()];
        // The target is at least 1 for a progress report, so maxProgress 0 with progress 5 stores
        // 1 and unlocks. With maxProgress 10, progress 3 stores 3 and stays locked. A direct
        // unlock takes maxProgress as it is, even 0.
        const std::uint64_t target = std::max<std::uint64_t>(body.value("maxProgress", 1u), unlock ? 0u : 1u);
        a.progress = unlock ? target : std::min<std::uint64_t>(body.value("progress", 0u), target);
        // A later, lower report reduces the progress but neither locks the achievement again nor
        // changes its unlock time.
        if ((unlock || a.progress >= target) && !a.unlocked) {
            a.unlocked = true;
            a.unlockedAt = ++state->clock;
        }
        return BackendAnswer::Status(204);
    };
    backend.SetRoute("POST", "/v1/achievements/unlock", [change](const RecordedRequest& r) { return change(r, true); });
    backend.SetRoute("POST", "/v1/achievements/progress",
                     [change](const RecordedRequest& r) { return change(r, false); });

    // Leaderboards.
    backend.SetRoute("POST", "/v1/leaderboards/define", [state](const RecordedRequest& r) {
        const nlohmann::json body = nlohmann::json::parse(r.body, nullptr, false);
        if (!body.is_object() || !body.value("id", nlohmann::json()).is_string()) {
            return BackendAnswer::Json(400, R"({"error":"id required"})");
        }
        const std::lock_guard lock(state->mutex);
        Board& board = state->boards[body["id"].get<std::string>()];
        board.displayName = body.value("displayName", std::string());
        board.descending = body.value("descending", true);
        // Defining an existing board again keeps its entries, and the direction may have changed,
        // so their order has to be rebuilt.
        SortBoard(board);
        return BackendAnswer::Status(204);
    });
    backend.SetRoute("GET", "/v1/leaderboards", [state](const RecordedRequest&) {
        const std::lock_guard lock(state->mutex);
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [id, board] : state->boards) {
            list.push_back({{"id", id}, {"displayName", board.displayName}, {"descending", board.descending}});
        }
        return Ok({{"boards", list}});
    });
    backend.SetRoute("POST", "/v1/leaderboards/", [state, b](const RecordedRequest& r) {
        const auto [id, rest] = Segment(r.Path(), "/v1/leaderboards/");
        const std::optional<std::string> uid = b->UserOf(r);
        if (!uid) {
            return Unauthorized();
        }
        const nlohmann::json body = nlohmann::json::parse(r.body, nullptr, false);
        const std::lock_guard lock(state->mutex);
        const auto found = state->boards.find(id);
        // A wrong subpath, an unknown board and an unusable score all share this 404. The object
        // check again has to precede value().
        if (rest != "/scores" || found == state->boards.end() || !body.is_object() ||
            !body.value("score", nlohmann::json()).is_number_integer()) {
            return BackendAnswer::Json(404, R"({"error":"no such board"})");
        }
        Board& board = found->second;
        const std::int64_t score = body["score"].get<std::int64_t>();
        const auto mine =
            std::find_if(board.entries.begin(), board.entries.end(), [&](const Entry& e) { return e.uid == *uid; });
        if (mine == board.entries.end()) {
            // A submission carries no display name, so the uid stands in for it.
            board.entries.push_back(Entry{*uid, *uid, score, ++state->clock});
        } else if (board.descending ? score > mine->score : score < mine->score) {
            mine->score = score;
            mine->submittedAt = ++state->clock;
        }
        SortBoard(board);
        return Ok({{"accepted", true}});
    });
    backend.SetRoute("GET", "/v1/leaderboards/", [state, b](const RecordedRequest& r) {
        const auto [id, rest] = Segment(r.Path(), "/v1/leaderboards/");
        const std::optional<std::string> uid = b->UserOf(r);
        // The top list reads the same for everyone, but "/around" and "/rank" start from the
        // caller's own entry and need a uid.
        if (rest != "/top" && !uid) {
            return Unauthorized();
        }
        const std::lock_guard lock(state->mutex);
        const auto found = state->boards.find(id);
        if (found == state->boards.end()) {
            return BackendAnswer::Json(404, R"({"error":"no such board"})");
        }
        const std::vector<Entry>& entries = found->second.entries;
        // Without a uid this is end(), which can only happen for "/top", where it is not used.
        const auto mine =
            uid ? std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.uid == *uid; })
                : entries.end();
        nlohmann::json list = nlohmann::json::array();
        if (rest == "/top") {
            const std::uint64_t n = QueryNumber(r.target, "n");
            // An absent n reads as 0 and means the whole board.
            for (std::size_t i = 0; i < entries.size() && (n == 0 || i < n); ++i) {
                list.push_back(EntryJson(entries[i]));
            }
        } else if (rest == "/around") {
            if (mine != entries.end()) {
                const auto at = static_cast<std::uint64_t>(mine - entries.begin());
                const std::uint64_t count = QueryNumber(r.target, "count");
                // Takes up to count neighbours on each side of the user. At index 1 with count 2
                // it lists indexes 0 to 3; the lower bound is clamped because 1 - 2 would wrap
                // around in unsigned arithmetic. Without a count only the user's own entry is
                // listed.
                for (std::uint64_t i = at > count ? at - count : 0; i < entries.size() && i <= at + count; ++i) {
                    list.push_back(EntryJson(entries[i]));
                }
            }
        } else if (rest == "/rank") {
            // Ranks start at 1, which leaves 0 to mean that the user has no entry.
            return Ok({{"rank", mine == entries.end() ? 0 : (mine - entries.begin()) + 1}});
        } else {
            return BackendAnswer::Json(404, R"({"error":"not found"})");
        }
        return Ok({{"entries", list}});
    });

    // Cloud saves.
    const auto slotJson = [](const std::string& name, const Slot& slot) {
        return nlohmann::json{{"name", name},
                              {"timestamp", slot.timestamp},
                              {"sizeBytes", slot.bytes.size()},
                              {"contentHash", slot.hash}};
    };
    backend.SetRoute("PUT", "/v1/cloud/", [state, b](const RecordedRequest& r) {
        const std::optional<std::string> uid = b->UserOf(r);
        if (!uid) {
            return Unauthorized();
        }
        const std::lock_guard lock(state->mutex);
        // Replaces the whole slot, time included. Whatever follows the slot name in the path is
        // ignored here.
        state->cloud[*uid][Segment(r.Path(), "/v1/cloud/").first] =
            Slot{r.body, r.Header("X-Kavo-Content-Hash"), ++state->clock};
        return Ok({{"stored", true}});
    });
    backend.SetRoute("GET", "/v1/cloud", [state, b, slotJson](const RecordedRequest& r) {
        const std::optional<std::string> uid = b->UserOf(r);
        if (!uid) {
            return Unauthorized();
        }
        const std::lock_guard lock(state->mutex);
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [name, slot] : state->cloud[*uid]) {
            list.push_back(slotJson(name, slot));
        }
        return Ok({{"slots", list}});
    });
    backend.SetRoute("GET", "/v1/cloud/", [state, b, slotJson](const RecordedRequest& r) {
        const std::optional<std::string> uid = b->UserOf(r);
        if (!uid) {
            return Unauthorized();
        }
        const auto [name, rest] = Segment(r.Path(), "/v1/cloud/");
        const std::lock_guard lock(state->mutex);
        const auto& slots = state->cloud[*uid];
        const auto found = slots.find(name);
        // Only the bare slot name and "/info" are served; any other suffix counts as missing, even
        // a lone trailing slash.
        if (found == slots.end() || (!rest.empty() && rest != "/info")) {
            return BackendAnswer::Json(404, R"({"error":"no such slot"})");
        }
        if (rest == "/info") {
            return Ok(slotJson(name, found->second));
        }
        // Json() serves to set status and body; the content type is then replaced, since the body
        // is the raw upload.
        BackendAnswer answer = BackendAnswer::Json(200, found->second.bytes);
        answer.contentType = "application/octet-stream";
        return answer;
    });
    backend.SetRoute("DELETE", "/v1/cloud/", [state, b](const RecordedRequest& r) {
        const std::optional<std::string> uid = b->UserOf(r);
        if (!uid) {
            return Unauthorized();
        }
        const std::lock_guard lock(state->mutex);
        // erase() returns how many slots it removed, so deleting the same slot twice gives 204 and
        // then 404.
        return state->cloud[*uid].erase(Segment(r.Path(), "/v1/cloud/").first) != 0
                   ? BackendAnswer::Status(204)
                   : BackendAnswer::Json(404, R"({"error":"no such slot"})");
    });
}

}  // namespace kavo::test
