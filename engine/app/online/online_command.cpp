/*
 * Checks and answers the `online` console command, given as a list of words. One half looks at the
 * words alone and needs no provider; the other calls the provider's services and turns their
 * results into text. The engine makes the check before it queues the command and runs the second
 * half on the online worker, so service calls do not hold up a frame. A null service pointer means
 * that the provider does not offer that service. Achievement queries report trouble through
 * Failure(), which is read after the query and before its result is shown.
 */
#include "engine/app/online/online_command.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "engine/core/console/console_args.h"
#include "engine/online/services/achievements_service.h"
#include "engine/online/services/identity_service.h"
#include "engine/online/online_provider.h"

namespace kavo::app {
namespace {

// A progress count: the whole word, within 0..2^32-1. Anything else (a minus
// sign, trailing text, a value that would wrap) is no count.
std::optional<std::uint32_t> ParseCount(const std::string& word) {
    // The word is parsed as 64-bit, so 4294967296 is refused by the range instead of wrapping to
    // 0, and the cast below loses nothing.
    const std::optional<std::int64_t> value = core::ParseIntArgument(word, 0, UINT32_MAX);
    if (!value) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*value);
}

std::string ListAchievements(online::AchievementsService& achievements) {
    // The query runs first, because Failure() is then asked about its outcome.
    const std::vector<online::AchievementState> states = achievements.States();
    // A failed query lists nothing: its zeros are not the user's progress.
    if (const std::string failure = achievements.Failure(); !failure.empty()) {
        return "achievements: unknown: " + failure;
    }
    std::string reply = "achievements:\n";
    for (const online::AchievementState& state : states) {
        reply += "  " + state.id + ": progress=" + std::to_string(state.progress);
        if (state.unlocked) {
            reply += " [UNLOCKED]";
        }
        reply += "\n";
    }
    return reply;
}

std::string StatusReport(online::OnlineProvider& provider, online::IdentityService* identity,
                         online::AchievementsService* achievements) {
    std::string reply = "provider: " + provider.Name() + (provider.IsAvailable() ? " (available)\n" : " (unavailable)\n");
    if (identity != nullptr) {
        if (identity->IsSignedIn()) {
            const online::OnlineUser user = identity->CurrentUser();
            reply += "identity: signed in as " + user.displayName + " (" + user.uid + ")\n";
        } else {
            reply += "identity: signed out\n";
        }
    }
    if (achievements != nullptr) {
        // One query supplies both numbers of "2/3 unlocked", so they describe the same moment. The
        // count is made before the failure check but shown only when the query succeeded.
        const std::vector<online::AchievementState> states = achievements->States();
        std::size_t unlocked = 0;
        for (const online::AchievementState& state : states) {
            unlocked += state.unlocked ? 1 : 0;
        }
        if (const std::string failure = achievements->Failure(); !failure.empty()) {
            reply += "achievements: unknown: " + failure + "\n";
        } else {
            reply += "achievements: " + std::to_string(unlocked) + "/" + std::to_string(states.size()) + " unlocked\n";
        }
    }
    // Each word but the last carries its own trailing space, so the offered ones can simply be
    // joined. Identity and achievements are absent because they have lines of their own above.
    const std::pair<bool, const char*> services[] = {
        {provider.Leaderboards() != nullptr, "leaderboards "}, {provider.CloudSave() != nullptr, "cloud "},
        {provider.Friends() != nullptr, "friends "},           {provider.Party() != nullptr, "party "},
        {provider.Matchmaking() != nullptr, "matchmaking "},   {provider.Sessions() != nullptr, "sessions "},
        {provider.Voice() != nullptr, "voice"},
    };
    reply += "services: ";
    for (const auto& [offered, word] : services) {
        if (offered) {
            reply += word;
        }
    }
    return reply;
}

}  // namespace

// An empty result means the command may be queued. Only the two subcommands with required
// arguments are checked; other words pass, and RunOnlineCommand answers an unknown one with the
// status report.
std::string OnlineCommandUsageError(const core::ConsoleArgs& args) {
    const std::string sub = args.empty() ? std::string() : args[0];
    if (sub == "ach.unlock" && args.size() < 2) {
        return "usage: online ach.unlock <id>";
    }
    if (sub == "ach.progress") {
        if (args.size() < 3) {
            return "usage: online ach.progress <id> <n>";
        }
        // Refusing a bad count here answers the user at once, without a trip through the worker's
        // queue.
        if (!ParseCount(args[2])) {
            return "invalid progress '" + args[2] + "': a whole number from 0 to " +
                   std::to_string(std::numeric_limits<std::uint32_t>::max());
        }
    }
    return {};
}

// Runs one subcommand to its end and returns the reply text, failures included. The caller waits
// for the service calls, which is why the engine invokes it from the worker.
std::string RunOnlineCommand(online::OnlineProvider* provider, const core::ConsoleArgs& args) {
    if (provider == nullptr) {
        return "no online provider registered";
    }
    online::IdentityService* identity = provider->Identity();
    // "status" has no branch of its own: it falls through to the report at the end, like a command
    // with no words.
    const std::string sub = args.empty() ? std::string("status") : args[0];
    if (sub == "signin") {
        if (identity == nullptr) {
            return "no identity service";
        }
        // The two defaults apply separately: "signin bob" signs in uid "bob" under the name
        // "Developer".
        const std::string uid = args.size() > 1 ? args[1] : std::string("dev_user");
        const std::string name = args.size() > 2 ? args[2] : std::string("Developer");
        if (!identity->SignIn(uid, name)) {
            return "sign-in failed";
        }
        // The identity the provider holds: a backend may answer another one.
        const online::OnlineUser user = identity->CurrentUser();
        return "signed in as " + user.displayName + " (" + user.uid + ")";
    }
    if (sub == "signout") {
        if (identity == nullptr) {
            return "no identity service";
        }
        identity->SignOut();
        return "signed out";
    }
    online::AchievementsService* achievements = provider->Achievements();
    if (sub == "ach.unlock") {
        if (achievements == nullptr) {
            return "no achievements service";
        }
        // Repeated from OnlineCommandUsageError so that args[1] exists even for a caller that
        // skipped that check.
        if (args.size() < 2) {
            return "usage: online ach.unlock <id>";
        }
        return achievements->Unlock(args[1]) ? "unlocked " + args[1] : "unlock failed: " + achievements->Failure();
    }
    if (sub == "ach.progress") {
        if (achievements == nullptr) {
            return "no achievements service";
        }
        if (args.size() < 3) {
            return "usage: online ach.progress <id> <n>";
        }
        // Parsed again because the usage check returns only a message, not the number.
        const std::optional<std::uint32_t> count = ParseCount(args[2]);
        if (!count) {
            return "invalid progress '" + args[2] + "': a whole number from 0 to " +
                   std::to_string(std::numeric_limits<std::uint32_t>::max());
        }
        if (!achievements->SetProgress(args[1], *count)) {
            return "set-progress failed: " + achievements->Failure();
        }
        // What is stored, which the service may have clamped to the target;
        // a query that failed says so instead of showing 0.
        const std::uint32_t stored = achievements->Progress(args[1]);
        // Progress() returns a plain number that cannot show an error, so its failure is read
        // before IsUnlocked() makes another query. The reply still says that the value was sent,
        // since SetProgress succeeded.
        if (const std::string failure = achievements->Failure(); !failure.empty()) {
            return "progress " + args[1] + " sent; current value unknown: " + failure;
        }
        const bool unlocked = achievements->IsUnlocked(args[1]);
        // The second query can fail on its own; the stored value is already known by then and is
        // still reported.
        if (const std::string failure = achievements->Failure(); !failure.empty()) {
            return "progress " + args[1] + " = " + std::to_string(stored) + "; unlocked unknown: " + failure;
        }
        return "progress " + args[1] + " = " + std::to_string(stored) + (unlocked ? " (unlocked)" : "");
    }
    if (sub == "ach.list") {
        if (achievements == nullptr) {
            return "no achievements service";
        }
        return ListAchievements(*achievements);
    }
    // Reached by "status" and by any word not matched above; either service may be null here, and
    // the report then leaves out its line.
    return StatusReport(*provider, identity, achievements);
}

}  // namespace kavo::app
