#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/online/services/leaderboard.h"
#include "engine/online/services/leaderboards_service.h"
#include "engine/online/local_stub/local_json_store.h"

namespace kavo::online {

class IdentityService;

/// The leaderboards service of the local provider: every board in one file
/// shared by all users and processes, "<dir>/leaderboards.json", read at
/// construction and again whenever another process replaced it, and
/// rewritten whole, under the store's lock, after every accepted score (a
/// board defined after the last accepted score is not written). Boards this
/// process defines keep its name and order over the file's. One best entry
/// per user. Main thread only.
class LocalStubLeaderboardsService final : public LeaderboardsService {
public:
    /// Loads the boards file; `identity` (not owned) names the signed-in user.
    LocalStubLeaderboardsService(std::string dataDirectory, IdentityService* identity);

    /// Re-sorts the board at once; writes nothing.
    void DefineBoard(std::string_view id, std::string_view displayName, bool descending) override;
    [[nodiscard]] std::vector<LeaderboardDefinition> Boards() override;
    /// True for any score of a signed-in user on an existing board; only a
    /// new or better score changes the entry and rewrites the file. False,
    /// with nothing changed, when that write failed (logged).
    [[nodiscard]] bool SubmitScore(std::string_view boardId, std::int64_t score) override;
    [[nodiscard]] std::vector<LeaderboardEntry> Top(std::string_view boardId, std::uint32_t n) override;
    [[nodiscard]] std::vector<LeaderboardEntry> AroundMe(std::string_view boardId, std::uint32_t count) override;
    [[nodiscard]] std::uint32_t MyRank(std::string_view boardId) override;

    [[nodiscard]] std::string FilePath() const;

private:
    /// How the boards map to the file.
    [[nodiscard]] LocalJsonStore::Binding FileBinding();
    void LoadFromDisk(const nlohmann::json& root);
    [[nodiscard]] nlohmann::json SaveToDisk() const;
    /// Reads the file again when another process replaced it.
    void Refresh();
    /// The 0-based position of the first entry of `uid`, or -1.
    [[nodiscard]] static std::ptrdiff_t PositionOf(const Leaderboard& board, const std::string& uid);

    std::string m_dataDirectory;
    IdentityService* m_identity;
    std::map<std::string, Leaderboard, std::less<>> m_boards;
    std::map<std::string, LeaderboardDefinition, std::less<>> m_defined;  // by this process
    LocalJsonStore m_store;
};

}  // namespace kavo::online
