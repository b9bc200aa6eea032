/*
 * Maps the words typed after the online console command onto the identity and achievements
 * services of one provider, and answers with text. A provider may lack a service, so each pointer
 * it hands out is tested before use. Nothing is cached between commands: the services are asked
 * for again on each call. Words that match no sub-command end in the status report.
 */
#include "engine/app/online_command.h"

#include <cstdint>
#include <cstdlib>

#include "engine/online/achievements_service.h"
#include "engine/online/identity_service.h"
#include "engine/online/online_provider.h"

namespace kavo::app {
namespace {

// A decimal count as typed: text that is no number reads as 0, and the value
// wraps to 32 bits (a negative number becomes a large one). strtoll
// saturates far beyond 64 bits instead of overflowing.
std::uint32_t ParseCount(const std::string& word) {
    return static_cast<std::uint32_t>(std::strtoll(word.c_str(), nullptr, 10));
}

std::string ListAchievements(online::AchievementsService& achievements) {
    std::string reply = "achievements:\n";
    for (const online::AchievementState& state : achievements.States()) {
        reply += "  " + state.id + ": progress=" + std::to_string(state.progress);
        if (state.unlocked) {
            reply += " [UNLOCKED]";
        }
        reply += "\n";
    }
    return reply;
}

// Takes the two services as pointers because either may be null; a missing one loses its line in
// the report, while the provider and services lines are written regardless.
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
        // Counting and total come from one list, so the two numbers agree: three states with one
        // unlocked read 1/3.
        const std::vector<online::AchievementState> states = achievements->States();
        std::size_t unlocked = 0;
        for (const online::AchievementState& state : states) {
            unlocked += state.unlocked ? 1 : 0;
        }
        reply += "achievements: " + std::to_string(unlocked) + "/" + std::to_string(states.size()) + " unlocked\n";
    }
    // Each word but the last brings its own trailing space, so the loop can append without
    // separators: a provider with only friends and voice gives "services: friends voice". Identity
    // and achievements are not listed here, since they have lines of their own above.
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

// The null test comes first because everything below dereferences the provider. args holds only
// the words after the command name, so args[0] is the sub-command and its operands start at
// args[1].
std::string RunOnlineCommand(online::OnlineProvider* provider, const core::ConsoleArgs& args) {
    if (provider == nullptr) {
        return "no online provider registered";
    }
    online::IdentityService* identity = provider->Identity();
    const std::string sub = args.empty() ? std::string("status") : args[0];
    if (sub == "signin") {
        if (identity == nullptr) {
            return "no identity service";
        }
        // Both operands are optional and positional: a name can only be given after a uid, and a
        // lone uid signs in under the name Developer.
        const std::string uid = args.size() > 1 ? args[1] : std::string("dev_user");
        const std::string name = args.size() > 2 ? args[2] : std::string("Developer");
        return identity->SignIn(uid, name) ? "signed in as " + name + " (" + uid + ")" : std::string("sign-in failed");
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
        // The size test must precede args[1]. It follows the service test, so without an
        // achievements service the reply names that and not the usage.
        if (args.size() < 2) {
            return "usage: online ach.unlock <id>";
        }
        return achievements->Unlock(args[1]) ? "unlocked " + args[1] : std::string("unlock failed (signed in?)");
    }
    if (sub == "ach.progress") {
        if (achievements == nullptr) {
            return "no achievements service";
        }
        if (args.size() < 3) {
            return "usage: online ach.progress <id> <n>";
        }
        // Sets the given count as the progress; it is not added to what was there, as far as this
        // call is concerned.
        if (!achievements->SetProgress(args[1], ParseCount(args[2]))) {
            return "set-progress failed (signed in?)";
        }
        // The unlock state is read after the progress was set, so the reply shows the state that
        // results from it. The count is echoed as typed.
        return "progress " + args[1] + " = " + args[2] + (achievements->IsUnlocked(args[1]) ? " (unlocked)" : "");
    }
    if (sub == "ach.list") {
        if (achievements == nullptr) {
            return "no achievements service";
        }
        return ListAchievements(*achievements);
    }
    return StatusReport(*provider, identity, achievements);
}

}  // namespace kavo::app
