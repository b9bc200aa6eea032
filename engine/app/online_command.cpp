#include "engine/app/online_command.h"

#include "engine/online/identity_service.h"
#include "engine/online/online_provider.h"

namespace kavo::app {
namespace {

std::string StatusReport(online::OnlineProvider& provider, online::IdentityService* identity) {
    std::string reply = "provider: " + provider.Name() + (provider.IsAvailable() ? " (available)\n" : " (unavailable)\n");
    if (identity != nullptr) {
        if (identity->IsSignedIn()) {
            const online::OnlineUser user = identity->CurrentUser();
            reply += "identity: signed in as " + user.displayName + " (" + user.uid + ")\n";
        } else {
            reply += "identity: signed out\n";
        }
    }
    // The achievements line joins here once the provider offers that service.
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
    if (sub == "ach.list" || sub == "ach.unlock" || sub == "ach.progress") {
        // No provider of this build offers achievements yet.
        return "no achievements service";
    }
    return StatusReport(*provider, identity);
}

}  // namespace kavo::app
