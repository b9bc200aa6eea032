/*
 * Keeps score boards in memory as a copy of one shared JSON file, with each board's entries held
 * in rank order so that a position in the vector is the rank. Queries refresh from the file first
 * and then read m_boards. Scores are judged and applied inside the store's Update, against the
 * current file. Because a reload rebuilds m_boards, definitions made by this process are kept
 * apart in m_defined and laid over whatever the file says.
 */
#include "engine/online/local_stub/local_stub_leaderboards_service.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "engine/online/services/identity_service.h"
#include "engine/online/private/json_fields.h"
#include "engine/online/private/signed_in_user.h"

namespace kavo::online {

LocalStubLeaderboardsService::LocalStubLeaderboardsService(std::string dataDirectory, IdentityService* identity)
    : m_dataDirectory(std::move(dataDirectory)),
      m_identity(identity),
      m_store("LocalStubLeaderboardsService", "onlineLeaderboards") {
    Refresh();
}

std::string LocalStubLeaderboardsService::FilePath() const {
    return m_dataDirectory + "/leaderboards.json";
}

LocalJsonStore::Binding LocalStubLeaderboardsService::FileBinding() {
    return {"LoadFromDisk",
            [this] {
                // The boards this process defined stand without the file.
                m_boards.clear();
                // These boards start with no entries; LoadFromDisk then replaces each one that the
                // file also holds, which brings its scores back.
                for (const auto& [id, definition] : m_defined) {
                    m_boards[id] = Leaderboard{id, definition.displayName, definition.descending, {}};
                }
            },
            [this](const nlohmann::json& root) { LoadFromDisk(root); }, [this] { return SaveToDisk(); }, true};
}

void LocalStubLeaderboardsService::Refresh() {
    m_store.Refresh(FilePath(), FileBinding());
}

void LocalStubLeaderboardsService::LoadFromDisk(const nlohmann::json& root) {
    const auto boards = root.find("leaderboards");
    if (boards == root.end() || !boards->is_object()) {
        return;
    }
    for (const auto& [id, object] : boards->items()) {
        // A board is stored only once read whole: a fault part-way keeps
        // the boards before it and drops this one.
        Leaderboard board;
        // The id comes from the object's key, which is why SaveToDisk does not repeat it inside
        // the board.
        board.id = id;
        board.displayName = ReadStringField(object, "displayName");
        board.descending = ReadBoolField(object, "descending", true);
        const auto entries = object.find("entries");
        if (entries != object.end() && entries->is_array()) {
            for (const nlohmann::json& element : *entries) {
                LeaderboardEntry entry;
                entry.uid = ReadStringField(element, "uid");
                entry.displayName = ReadStringField(element, "displayName");
                entry.score = ReadSignedField(element, "score");
                entry.submittedAt =
                    ReadUnsignedField(element, "submittedAt", std::numeric_limits<std::uint64_t>::max());
                if (!entry.uid.empty()) {
                    board.entries.push_back(std::move(entry));  // not merged by uid
                }
            }
        }
        // A definition made in this process wins over the file's.
        if (const auto defined = m_defined.find(id); defined != m_defined.end()) {
            board.displayName = defined->second.displayName;
            board.descending = defined->second.descending;
        }
        SortIntoBoardOrder(board.entries, board.descending);
        m_boards[id] = std::move(board);
    }
}

nlohmann::json LocalStubLeaderboardsService::SaveToDisk() const {
    nlohmann::json boards = nlohmann::json::object();
    // Goes through m_boards and not m_defined, so boards known only from the file are kept when it
    // is rewritten.
    for (const auto& [id, board] : m_boards) {
        nlohmann::json entries = nlohmann::json::array();
        for (const LeaderboardEntry& entry : board.entries) {
            entries.push_back({{"uid", entry.uid},
                               {"displayName", entry.displayName},
                               {"score", entry.score},
                               {"submittedAt", entry.submittedAt}});
        }
        boards[id] = {
            {"displayName", board.displayName}, {"descending", board.descending}, {"entries", std::move(entries)}};
    }
    return {{"leaderboards", std::move(boards)}};
}

void LocalStubLeaderboardsService::DefineBoard(std::string_view id, std::string_view displayName, bool descending) {
    if (id.empty()) {
        return;
    }
    // Recorded separately so that the definition survives the next reload, which clears m_boards.
    m_defined[std::string(id)] = LeaderboardDefinition{std::string(id), std::string(displayName), descending};
    // Creates the board when it is new; an existing one keeps its entries and only takes the new
    // name and direction.
    Leaderboard& board = m_boards[std::string(id)];
    board.id = std::string(id);
    board.displayName = std::string(displayName);
    board.descending = descending;
    SortIntoBoardOrder(board.entries, descending);
}

std::vector<LeaderboardDefinition> LocalStubLeaderboardsService::Boards() {
    Refresh();
    std::vector<LeaderboardDefinition> list;
    list.reserve(m_boards.size());
    // The map is ordered by id, so the list is too, whatever order the boards were defined in.
    for (const auto& [id, board] : m_boards) {
        list.push_back(LeaderboardDefinition{board.id, board.displayName, board.descending});
    }
    return list;
}

// Positions match ranks only while the entries are sorted, which is why each change to entries or
// direction is followed by SortIntoBoardOrder.
std::ptrdiff_t LocalStubLeaderboardsService::PositionOf(const Leaderboard& board, const std::string& uid) {
    const auto found = std::find_if(board.entries.begin(), board.entries.end(),
                                    [&](const LeaderboardEntry& e) { return e.uid == uid; });
    return found == board.entries.end() ? -1 : found - board.entries.begin();
}

bool LocalStubLeaderboardsService::SubmitScore(std::string_view boardId, std::int64_t score) {
    const std::string uid = SignedInUid(m_identity);
    if (uid.empty()) {
        return false;
    }
    const OnlineUser user = m_identity->CurrentUser();
    bool accepted = false;
    // Decided on the file as it is now: another process's better score stays.
    const bool written = m_store.Update(FilePath(), FileBinding(), [&] {
        // Looked up inside the callback because a reload rebuilds m_boards, which would leave an
        // iterator taken earlier dangling.
        const auto found = m_boards.find(boardId);
        if (found == m_boards.end() || found->second.id.empty()) {
            return false;
        }
        // Set before the scores are compared: a score that does not beat the old one still counts
        // as accepted, while an unknown board leaves this false.
        accepted = true;
        Leaderboard& board = found->second;
        const std::ptrdiff_t at = PositionOf(board, uid);
        if (at >= 0) {
            LeaderboardEntry& entry = board.entries[static_cast<std::size_t>(at)];
            // On a descending board holding 100, a score of 120 replaces it and 100 or 90 does
            // not; on an ascending board holding 100, only a score below 100 does.
            const bool better = board.descending ? score > entry.score : score < entry.score;
            if (!better) {
                return false;  // an equal or worse score changes nothing and writes nothing
            }
            entry.score = score;
            entry.displayName = user.displayName;
            entry.submittedAt = UnixTimeSeconds();
        } else {
            board.entries.push_back(LeaderboardEntry{uid, user.displayName, score, UnixTimeSeconds()});
        }
        // Needed for a changed entry as well as a new one, since a better score can move the user
        // past others.
        SortIntoBoardOrder(board.entries, board.descending);
        return true;
    });
    // True for a score that was stored or was simply no improvement; false for an unknown board or
    // a failed write.
    return written && accepted;
}

std::vector<LeaderboardEntry> LocalStubLeaderboardsService::Top(std::string_view boardId, std::uint32_t n) {
    Refresh();
    const auto found = m_boards.find(boardId);
    if (found == m_boards.end()) {
        return {};
    }
    const std::vector<LeaderboardEntry>& entries = found->second.entries;
    // Zero asks for the whole board, and the size test keeps `begin() + n` below from running past
    // the end.
    if (n == 0 || n >= entries.size()) {
        return entries;
    }
    return {entries.begin(), entries.begin() + n};
}

// Gives up to `count` entries on each side of the user, plus the user's own, cut short at the ends
// of the board. A user without an entry gets an empty list.
std::vector<LeaderboardEntry> LocalStubLeaderboardsService::AroundMe(std::string_view boardId, std::uint32_t count) {
    Refresh();
    const std::string uid = SignedInUid(m_identity);
    const auto found = m_boards.find(boardId);
    if (uid.empty() || found == m_boards.end()) {
        return {};
    }
    const std::vector<LeaderboardEntry>& entries = found->second.entries;
    const std::ptrdiff_t at = PositionOf(found->second, uid);
    if (at < 0) {
        return {};
    }
    const auto i = static_cast<std::size_t>(at);
    // Compared before subtracting because the type is unsigned and would wrap. At position 5 with
    // a count of 2 the window starts at 3; at position 1 it starts at 0.
    const std::size_t first = count > i ? 0 : i - count;
    // The user was found, so the board has at least one entry and `size() - 1` cannot wrap. At
    // position 5 with a count of 2, a board of 10 ends the window at 7 and a board of 6 ends it at
    // 5.
    const std::size_t last = std::min<std::size_t>(entries.size() - 1, i + std::size_t{count});
    // `last` is inclusive, so one is added to make the end iterator.
    return {entries.begin() + static_cast<std::ptrdiff_t>(first),
            entries.begin() + static_cast<std::ptrdiff_t>(last) + 1};
}

// Ranks count from 1, which leaves 0 to mean no rank: nobody signed in, no such board, or no score
// on it. Position 0 gives rank 1. Users with equal scores still get different ranks, as the rank
// is the place in the list.
std::uint32_t LocalStubLeaderboardsService::MyRank(std::string_view boardId) {
    Refresh();
    const std::string uid = SignedInUid(m_identity);
    const auto found = m_boards.find(boardId);
    if (uid.empty() || found == m_boards.end()) {
        return 0;
    }
    const std::ptrdiff_t at = PositionOf(found->second, uid);
    // A board of more than 4 billion entries cannot be read into memory; the
    // clamp only keeps the conversion defined.
    return at < 0 ? 0
                  : static_cast<std::uint32_t>(
                        std::min<std::ptrdiff_t>(at + 1, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace kavo::online
