/*
 * Sorts leaderboard entries in place by score, then by submission time.
 */
#include "engine/online/services/leaderboard.h"

#include <algorithm>

namespace kavo::online {

void SortIntoBoardOrder(std::vector<LeaderboardEntry>& entries, bool descending) {
    std::stable_sort(entries.begin(), entries.end(),
                     [descending](const LeaderboardEntry& a, const LeaderboardEntry& b) {
                         // Unequal scores decide alone; the strict comparisons make equal entries
                         // compare false both ways, as stable_sort requires.
                         if (a.score != b.score) {
                             return descending ? a.score > b.score : a.score < b.score;
                         }
                         return a.submittedAt < b.submittedAt;
                     });
}

}  // namespace kavo::online
