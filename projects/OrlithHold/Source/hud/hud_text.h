#pragma once

#include <cstdint>
#include <string>

namespace orlith {

/// A team's spire charge as a share of the spire in percent (0..100 for a
/// sane charge). 0 when the spire size is not above 0 or either number is
/// not finite: a client shows whatever the server sends.
[[nodiscard]] double SpireShare(float charge, float spireMax);

/// The share as the whole percent the status line shows (truncated).
[[nodiscard]] int SpirePercent(float charge, float spireMax);

/// The HUD's status line: "<team 0> <n>%   <clock>   <team 1> <n>%".
[[nodiscard]] std::string FormatStatusLine(const std::string& team0, int percent0, const std::string& clock,
                                           const std::string& team1, int percent1);

/// The personal totals the result line ends with.
struct ResultTotals {
    std::int32_t ringOuts = 0;
    std::int32_t captures = 0;
    std::int32_t falls = 0;
};

/// The RESULT menu's line: both teams with their spires in percent, then
/// the player's totals; at most 199 characters.
[[nodiscard]] std::string FormatResultLine(const std::string& team0, double share0, const std::string& team1,
                                           double share1, const ResultTotals& totals);

/// One roster-board row: "> " for the local player, the name, ring-outs and captures.
[[nodiscard]] std::string FormatRosterRow(bool local, const std::string& name, std::int32_t ringOuts,
                                          std::int32_t captures);

}  // namespace orlith
