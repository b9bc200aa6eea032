/*
 * Turns leaderboard calls into backend requests and JSON answers into plain structs. Calls about
 * one board build their path with BoardPath, so an id that cannot be a path segment ends the call
 * before any request. Top and AroundMe differ in path and token test, then share FetchEntries for
 * reading. Field readers report a bad value by throwing, and each reading method catches that and
 * returns its failure value.
 */
#include "engine/online/http/http_leaderboards_service.h"

#include <exception>
#include <limits>
#include <optional>
#include <string>

#include "engine/online/percent_encode.h"
#include "engine/online/private/http_online_provider_impl.h"
#include "engine/online/private/json_fields.h"

namespace kavo::online {
namespace {

// A board's path, or nothing for an id that cannot be a path segment.
std::optional<std::string> BoardPath(std::string_view boardId) {
    const std::optional<std::string> segment = EncodePathSegment(boardId);
    return segment ? std::optional<std::string>("/leaderboards/" + *segment) : std::nullopt;
}

}  // namespace

// The id travels in the JSON body, so it needs no percent-encoding and only the empty one is
// refused. There is no token test here: the request is sent either way.
void HttpLeaderboardsService::DefineBoard(std::string_view id, std::string_view displayName, bool descending) {
    if (id.empty()) {
        return;
    }
    const nlohmann::json body = {
        {"id", std::string(id)}, {"displayName", std::string(displayName)}, {"descending", descending}};
    (void)m_impl->PostJson("/leaderboards/define", body);
}

std::vector<LeaderboardDefinition> HttpLeaderboardsService::Boards() {
    const std::optional<nlohmann::json> answer = m_impl->GetJson("/leaderboards");
    if (!answer) {
        return {};
    }
    // A malformed answer gives no boards rather than some of them.
    std::vector<LeaderboardDefinition> boards;
    try {
        for (const nlohmann::json& element : ReadArrayField(*answer, "boards")) {
            boards.push_back(LeaderboardDefinition{ReadStringField(element, "id"),
                                                   ReadStringField(element, "displayName"),
                                                   ReadBoolField(element, "descending", true)});
        }
    } catch (const std::exception&) {
        return {};
    }
    return boards;
}

bool HttpLeaderboardsService::SubmitScore(std::string_view boardId, std::int64_t score) {
    const std::optional<std::string> board = BoardPath(boardId);
    if (!board || !m_impl->HasToken()) {
        return false;
    }
    // The score goes out as a signed number without a range check, so negative scores are sent as
    // they are.
    return m_impl->PostJson(*board + "/scores", nlohmann::json{{"score", score}}).has_value();
}

// The path is used as given, so callers must have encoded the board id already. Entries keep the
// order of the answer.
std::vector<LeaderboardEntry> HttpLeaderboardsService::FetchEntries(const std::string& path) {
    const std::optional<nlohmann::json> answer = m_impl->GetJson(path);
    if (!answer) {
        return {};
    }
    std::vector<LeaderboardEntry> entries;
    try {
        for (const nlohmann::json& element : ReadArrayField(*answer, "entries")) {
            entries.push_back(
                LeaderboardEntry{ReadStringField(element, "uid"), ReadStringField(element, "displayName"),
                                 ReadSignedField(element, "score"),
                                 ReadUnsignedField(element, "submittedAt", std::numeric_limits<std::uint64_t>::max())});
        }
    } catch (const std::exception&) {
        // Drops the entries read so far: if the third of five is malformed, the caller gets an
        // empty list, not the first two.
        return {};
    }
    return entries;
}

std::vector<LeaderboardEntry> HttpLeaderboardsService::Top(std::string_view boardId, std::uint32_t n) {
    const std::optional<std::string> board = BoardPath(boardId);
    // The count is not checked here: 0 is sent as "?n=0" and the backend decides what it means.
    return board ? FetchEntries(*board + "/top?n=" + std::to_string(n)) : std::vector<LeaderboardEntry>{};
}

std::vector<LeaderboardEntry> HttpLeaderboardsService::AroundMe(std::string_view boardId, std::uint32_t count) {
    const std::optional<std::string> board = BoardPath(boardId);
    if (!board || !m_impl->HasToken()) {
        return {};
    }
    return FetchEntries(*board + "/around?count=" + std::to_string(count));
}

std::uint32_t HttpLeaderboardsService::MyRank(std::string_view boardId) {
    const std::optional<std::string> board = BoardPath(boardId);
    if (!board || !m_impl->HasToken()) {
        return 0;
    }
    const std::optional<nlohmann::json> answer = m_impl->GetJson(*board + "/rank");
    if (!answer) {
        return 0;
    }
    try {
        // The read is bounded by 4294967295, the largest value the cast can keep; without that
        // bound 4294967296 would wrap to 0 and look like a failure.
        return static_cast<std::uint32_t>(
            ReadUnsignedField(*answer, "rank", std::numeric_limits<std::uint32_t>::max()));
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace kavo::online
