/*
 * Turns match numbers into the HUD's and result menu's text. Charges become a bounded percentage
 * first, and the lines then go through one printf helper that sizes its buffer to fit the names.
 */
#include "projects/OrlithHold/Source/hud/hud_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace orlith {

namespace {

// Shares beyond this are clamped so the integer conversion stays defined.
constexpr double kLargestShare = 1.0e6;

constexpr std::size_t kUnlimited = static_cast<std::size_t>(-1);

// printf into a string, cut at `limit` characters.
template <typename... Args>
std::string Printf(std::size_t limit, const char* format, Args... args) {
    // The first pass only measures. The length leaves out the terminator, hence the extra byte
    // below; a negative length means a formatting error and gives an empty string.
    const int length = std::snprintf(nullptr, 0, format, args...);
    if (length <= 0) {
        return {};
    }
    std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    return std::string(text.data(), std::min(static_cast<std::size_t>(length), limit));
}

}  // namespace

double SpireShare(float charge, float spireMax) {
    // Written as a negated "greater than" so that a NaN spire size is caught too, as every
    // comparison with NaN is false.
    if (!(spireMax > 0.0f) || !std::isfinite(charge) || !std::isfinite(spireMax)) {
        return 0.0;
    }
    const double share = 100.0 * static_cast<double>(charge) / static_cast<double>(spireMax);
    return std::clamp(share, -kLargestShare, kLargestShare);
}

// Truncating means 99.9 shows as 99, so 100 appears only for a full spire. SpireShare's clamp
// keeps the value within int.
int SpirePercent(float charge, float spireMax) { return static_cast<int>(SpireShare(charge, spireMax)); }

std::string FormatStatusLine(const std::string& team0, int percent0, const std::string& clock,
                             const std::string& team1, int percent1) {
    return Printf(kUnlimited, "%s %d%%   %s   %s %d%%", team0.c_str(), percent0, clock.c_str(), team1.c_str(), percent1);
}

std::string FormatResultLine(const std::string& team0, double share0, const std::string& team1, double share1,
                             const ResultTotals& totals) {
    // The cut falls at the end of the line, so very long team names cost the player's totals
    // first.
    return Printf(199, "%s %.0f%%  -  %s %.0f%%      You: %d ring-outs, %d captures, %d falls", team0.c_str(), share0,
                  team1.c_str(), share1, totals.ringOuts, totals.captures, totals.falls);
}

std::string FormatRosterRow(bool local, const std::string& name, std::int32_t ringOuts, std::int32_t captures) {
    return Printf(kUnlimited, "%s%s   %d RO  %d CAP", local ? "> " : "", name.c_str(), ringOuts, captures);
}

}  // namespace orlith
