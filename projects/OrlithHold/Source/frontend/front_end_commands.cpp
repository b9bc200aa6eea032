// The game's console commands. They reach into the module, so Shutdown
// replaces them with replies that touch nothing: the console outlives it.
#include <string>
#include <vector>

#include "engine/core/console/console_system.h"
#include "projects/OrlithHold/Source/module/orlith_hold.h"

namespace orlith {

namespace {

// Registering and unregistering both read these entries, so the replacements go in under the same
// names and help texts.
struct GameCommand {
    const char* name;
    const char* help;
};

constexpr GameCommand kPlay{"oh.play", "Orlith Hold: start an offline match vs bots (as the menu's Start)."};
constexpr GameCommand kJoin{"oh.join", "Orlith Hold: join a server: oh.join <host[:port]>."};
constexpr GameCommand kTitle{"oh.title", "Orlith Hold: leave the match for the title screen."};

}  // namespace

void OrlithHold::RegisterConsoleCommands() {
    kavo::core::ConsoleSystem& console = kavo::core::ConsoleSystem::Get();
    console.RegisterCommand(kPlay.name, kPlay.help, [this](const kavo::core::ConsoleArgs&) {
        StartOfflineMatch();
        return std::string("oh.play: offline match started");
    });
    console.RegisterCommand(kJoin.name, kJoin.help,
                            [this](const kavo::core::ConsoleArgs& args) { return JoinCommand(args); });
    console.RegisterCommand(kTitle.name, kTitle.help, [this](const kavo::core::ConsoleArgs&) {
        EnterTitle("");
        return std::string("oh.title: title screen");
    });
    m_commandsRegistered = true;
}

std::string OrlithHold::JoinCommand(const std::vector<std::string>& args) {
    if (args.empty()) {
        return "usage: oh.join <host[:port]>";
    }
    // Join does not close a running client session itself, so EnterTitle ends it first; the game
    // is then on the title screen even if the new address is rejected.
    if (m_role == GameRole::Client) {
        EnterTitle("");
    }
    m_serverText = args[0];
    // An empty key leaves the server key unpinned and has a successful join remembered in the
    // profile; an empty label shows the address instead.
    Join(m_serverText, "", "");
    // Join returns nothing: on failure it leaves the state unchanged and puts the reason in
    // m_joinStatus, so the state tells the two outcomes apart.
    return m_state == FrontEndState::Joining ? "oh.join: connecting to " + args[0] : "oh.join: " + m_joinStatus;
}

void OrlithHold::UnregisterConsoleCommands() {
    if (!m_commandsRegistered) {
        return;
    }
    kavo::core::ConsoleSystem& console = kavo::core::ConsoleSystem::Get();
    for (const GameCommand& command : {kPlay, kJoin, kTitle}) {
        // The reply owns a copy of the name and does not capture this, so it can run after the
        // module is gone.
        const std::string name = command.name;
        console.RegisterCommand(command.name, command.help, [name](const kavo::core::ConsoleArgs&) {
            return name + ": Orlith Hold is not running";
        });
    }
    m_commandsRegistered = false;
}

}  // namespace orlith
