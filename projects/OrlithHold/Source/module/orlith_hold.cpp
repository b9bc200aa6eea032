/*
 * Carries the game module from start-up to shutdown. Initialize loads the arena, prepares the
 * match and picks the role from the engine's network; the other methods rely on that state.
 * FixedUpdate then advances the game by role, passing the events of each step to
 * HandleMatchEvents, while Update handles menus, camera and visuals once per rendered frame. A
 * client follows its session instead of stepping the match itself. On the way out the sessions
 * detach before the network they use is closed.
 */
#include "projects/OrlithHold/Source/module/orlith_hold.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "engine/app/engine.h"
#include "engine/core/command_line.h"
#include "engine/core/console/console_args.h"
#include "engine/core/log.h"
#include "engine/core/platform/platform_time.h"
#include "engine/net/connection_info.h"
#include "engine/net/network_manager.h"
#include "projects/OrlithHold/Source/frontend/menu_ids.h"
#include "projects/OrlithHold/Source/module/connection_end_text.h"
#include "projects/OrlithHold/Source/module/display_text.h"
#include "projects/OrlithHold/Source/module/seats.h"
#include "projects/OrlithHold/Source/rules/arena_loader.h"
#include "projects/OrlithHold/Source/session/manager_session_network.h"

namespace orlith {

namespace {

using kavo::core::Log;
using kavo::core::LogLevel;

// Tried in order: from the repository root, then from a packaged game's root.
constexpr const char* kArenaPaths[] = {"projects/OrlithHold/Data/arena.json", "Data/arena.json"};
// A client reports its network statistics this often with --netstats.
constexpr float kNetstatsSeconds = 5.0f;

// Values other than 0 and 2 read as normal, matching how ReadOptions treats an unknown word.
const char* DifficultyText(std::uint8_t difficulty) {
    switch (difficulty) {
        case 0:
            return "easy";
        case 2:
            return "hard";
        default:
            return "normal";
    }
}

const char* RoleText(GameRole role) {
    switch (role) {
        case GameRole::DedicatedServer:
            return "dedicated server";
        case GameRole::Client:
            return "client";
        default:
            return "offline";
    }
}

// A finite decimal number with nothing after it, read as console words are;
// none for anything else.
bool ParseSeconds(const std::string& text, float& out) {
    const std::optional<float> value = kavo::core::ParseFloatArgument(text);
    // On failure out keeps its value, so the caller's default survives.
    if (!value) {
        return false;
    }
    out = *value;
    return true;
}

}  // namespace

OrlithHold::OrlithHold() = default;

OrlithHold::~OrlithHold() {
    // The engine's manager keeps the handlers it was given: they must not
    // outlive the sessions they point into.
    m_serverSession.Detach();
    m_clientSession.Detach();
    // The wrapper refers to a manager, so it goes before the manager does. Left to reverse
    // declaration order, m_ownNetwork would be destroyed ahead of both the sessions and the
    // wrapper.
    m_sessionNetwork.reset();
    m_ownNetwork.reset();
}

void OrlithHold::StartFrontEnd() {
    if (m_context.screens == nullptr) {
        return;
    }
    // EndClientRun and ReportMatchOver choose between menus and quitting by this flag, so it is
    // set before the title can start anything.
    m_interactive = true;
    SetupMenus();
    ApplySettings();
    RegisterConsoleCommands();
    if (m_role == GameRole::Offline) {
        EnterTitle("");
    }
}

bool OrlithHold::Initialize(const kavo::app::GameContext& context) {
    m_context = context;
    if (m_context.world == nullptr || m_context.physics == nullptr) {
        Log(LogLevel::Error, "App", "Orlith Hold: needs a world and a physics world");
        return false;
    }

    std::string error;
    bool loaded = false;
    // The first path that loads wins; the error is logged only when none does.
    for (const char* path : kArenaPaths) {
        if (LoadArena(m_arena, path, error)) {
            loaded = true;
            break;
        }
    }
    if (!loaded) {
        Log(LogLevel::Error, "App", "Orlith Hold: arena not loaded: {}", error);
        return false;
    }
    for (TeamDef& team : m_arena.teams) {
        // Converted in place and exactly once, so that later readers of the arena get linear
        // colours. A channel of 0.5 becomes about 0.22; a second pass would darken it to about
        // 0.03.
        team.color = SrgbToLinear(team.color);
    }
    if (!m_match.Init(m_arena, m_context.physics, MatchTuning{})) {
        Log(LogLevel::Error, "App", "Orlith Hold: arena '{}' produced no colliders", m_arena.name);
        return false;
    }

    // Has to come before m_interactive is worked out, which depends on the autoplay flag, and
    // before a match starts, which needs the chosen length and difficulty.
    ReadOptions();
    m_profilePath = ProfilePath(m_context.savedDir);
    if (!m_profilePath.empty()) {
        (void)m_profile.Load(m_profilePath);
    }

    // Without a network, or with one that is neither server nor client, the role stays Offline.
    if (const kavo::net::NetworkManager* network = m_context.network) {
        if (network->GetRole() == kavo::net::NetRole::Server) {
            m_role = GameRole::DedicatedServer;
        } else if (network->GetRole() == kavo::net::NetRole::Client) {
            m_role = GameRole::Client;
        }
    }

    // Every role adds the same seats in the same order, clients included, because a seat number is
    // used as an index into the units.
    for (const SeatDef& seat : kSeats) {
        (void)m_match.AddUnit(seat.name, seat.team);
    }
    m_hasRenderer = m_context.renderer != nullptr;
    m_interactive = m_hasRenderer && !m_autoplay && m_context.screens != nullptr;
    if (m_hasRenderer) {
        StartPresentation();
        if (m_interactive) {
            SetupMenus();
        }
        ApplySettings();
        RegisterConsoleCommands();
    }

    switch (m_role) {
        case GameRole::DedicatedServer:
            m_state = FrontEndState::InMatch;
            StartMatch();
            // The network cannot be null here: only a network that exists can have set this role.
            m_sessionNetwork = std::make_unique<ManagerSessionNetwork>(*m_context.network);
            m_serverSession.Init(*m_sessionNetwork, m_match, m_bots);
            Log(LogLevel::Info, "App", "Orlith Hold server: {} seats, bots fill the empty ones", m_match.units.size());
            break;
        case GameRole::Client: {
            // No seat until the server gives one; StepClient picks it up from the session.
            m_localSeat = -1;
            const std::optional<std::string> name = kavo::core::CommandLine::Get().GetValue("name");
            m_sessionNetwork = std::make_unique<ManagerSessionNetwork>(*m_context.network);
            // A name on the command line goes before the profile's.
            m_clientSession.Init(*m_sessionNetwork, m_match, name ? *name : m_profile.name);
            m_joinLabel = kavo::core::CommandLine::Get().GetValue("connect").value_or("");
            m_joinAddress = m_joinLabel;
            if (m_interactive) {
                m_state = FrontEndState::Joining;
                SwitchScreen(kJoiningMenuId);
            } else {
                // Without menus there is no joining screen to leave, so FixedUpdate goes straight
                // to StepClient and not through UpdateJoin.
                m_state = FrontEndState::InMatch;
            }
            break;
        }
        case GameRole::Offline:
            if (m_interactive) {
                EnterTitle("");
                break;
            }
            // Without menus nobody could press play, so the match begins at once. The local seat
            // is kept even under autoplay.
            SetupOfflineRoster(false);
            m_state = FrontEndState::InMatch;
            StartMatch();
            break;
    }

    Log(LogLevel::Info, "App", "Orlith Hold: arena '{}', {} units, {}, {}{}", m_arena.name, m_match.units.size(),
        DifficultyText(m_difficulty), RoleText(m_role), m_autoplay ? ", autoplay" : "");
    return true;
}

void OrlithHold::ReadOptions() {
    const kavo::core::CommandLine& cl = kavo::core::CommandLine::Get();
    m_autoplay = cl.HasFlag("autoplay");
    m_netstats = cl.HasFlag("netstats");
    if (const std::optional<std::string> difficulty = cl.GetValue("difficulty")) {
        // The match is exact: "hard" gives 2, while "Hard" or any other word gives 1.
        m_difficulty = *difficulty == "easy" ? 0 : *difficulty == "hard" ? 2 : 1;
    }
    if (const std::optional<std::string> matchTime = cl.GetValue("matchtime")) {
        float seconds = 0.0f;
        // Zero, negative or unreadable lengths are ignored and the arena's own length stands.
        if (ParseSeconds(*matchTime, seconds) && seconds > 0.0f) {
            m_matchLengthOption = seconds;
            m_arena.matchSeconds = seconds;
        }
    }
    m_matchLength = m_arena.matchSeconds;
}

void OrlithHold::FixedUpdate(double fixedDt) {
    const auto dt = static_cast<float>(fixedDt);
    switch (m_role) {
        case GameRole::DedicatedServer: {
            // The step's events and its state to every client leave in one
            // hand-over to the transport, with one system call for all.
            std::optional<kavo::net::NetworkManager::SendBatchScope> batch;
            if (m_sessionNetwork) {
                // The optional lets the scope start only when there is a network, yet last to the
                // end of the case, past the sends made in Step.
                batch.emplace(m_sessionNetwork->Manager());
            }
            HandleMatchEvents(m_serverSession.Step(dt));
            break;
        }
        case GameRole::Client:
            if (m_state == FrontEndState::Joining) {
                UpdateJoin(dt);
            } else {
                StepClient(dt);
            }
            break;
        case GameRole::Offline:
            StepOffline(dt);
            break;
    }
}

void OrlithHold::StepClient(float dt) {
    if (m_ownNetwork) {
        // The engine updates only its own manager.
        m_ownNetwork->Update(dt);
    }
    const kavo::net::NetworkManager* network = ActiveNetwork();
    if (network == nullptr || !network->IsRunning()) {
        // A missing manager gives ClientEnd::None, which the player reads as a lost connection.
        // Returning here keeps the session from ticking on a stopped network.
        EndClientRun(network != nullptr ? network->GetClientEnd() : kavo::net::ClientEnd::None);
        return;
    }
    if (m_clientSession.GetSeat() != m_localSeat) {
        // The seat is stored first because LocalUnit looks it up. The camera then takes the unit's
        // facing, since its yaw also sets the direction the player moves in.
        m_localSeat = m_clientSession.GetSeat();
        if (const Unit* local = LocalUnit()) {
            m_cameraYaw = local->yaw;
        }
    }
    // Stays zero without a seat, and when paused unless autoplay is on; Tick still runs with it,
    // so the session goes on while a menu is open.
    InputCommand command;
    if (m_localSeat >= 0 && m_autoplay) {
        command = m_bots.Think(m_match, m_localSeat, dt);
    } else if (m_localSeat >= 0 && m_state == FrontEndState::InMatch) {
        command = ReadLocalInput();
    }
    PlayLocalActionSounds(command);
    m_clientSession.Tick(dt, command);
    HandleMatchEvents(m_clientSession.TakeEvents());

    if (m_netstats) {
        m_netstatsTimer += dt;
        if (m_netstatsTimer >= kNetstatsSeconds) {
            m_netstatsTimer = 0.0f;
            Log(LogLevel::Info, "App", "Orlith Hold net: {}", m_clientSession.TakeNetStats());
        }
    }
}

void OrlithHold::EndClientRun(kavo::net::ClientEnd end) {
    const std::string reason = ConnectionEndText(end, m_joinLabel);
    if (m_interactive) {
        EnterTitle(reason);
        return;
    }
    // Without a front end there is nowhere to go back to and nothing left
    // to do: the run ends, as a failure, once.
    if (m_clientRunEnded) {
        // Steps may go on until the engine has stopped; the flag keeps them from logging and
        // asking again.
        return;
    }
    m_clientRunEnded = true;
    Log(LogLevel::Error, "App", "Orlith Hold: {}; nothing left to do without a front end, exiting", reason);
    if (m_context.requestQuit) {
        m_context.requestQuit(1);
    }
}

void OrlithHold::StepOffline(float dt) {
    // Only an offline match can be halted like this; a client's goes on at the server.
    if (m_state == FrontEndState::Paused || m_state == FrontEndState::Result) {
        return;
    }
    if (m_match.over) {
        // The finished match stands still.
        HandleMatchEvents(m_match.TakeEvents());
        return;
    }
    // Refilled with zeros each step, so no input carries over from the last one and there is one
    // slot per unit.
    m_commands.assign(m_match.units.size(), InputCommand{});
    const bool localSeat = m_localSeat >= 0 && static_cast<std::size_t>(m_localSeat) < m_commands.size();
    if (localSeat && !m_autoplay) {
        m_commands[static_cast<std::size_t>(m_localSeat)] = ReadLocalInput();
    }
    m_bots.Update(m_match, dt, m_commands);
    // Done after the bots' update, so the slot holds the command that Step is about to play.
    if (localSeat) {
        PlayLocalActionSounds(m_commands[static_cast<std::size_t>(m_localSeat)]);
    }
    m_match.Step(dt, m_commands);
    HandleMatchEvents(m_match.TakeEvents());
}

// A run without a renderer lives on FixedUpdate alone; timers and menus driven from RunFrame do
// not move there.
void OrlithHold::Update() {
    if (!m_hasRenderer) {
        return;
    }
    RunFrame(kavo::pal::GetTimeSeconds());
}

// Readings of 10.00 and then 10.25 give 0.1 s, and a clock that runs backwards gives 0. A last
// reading of 0 marks that no frame has run yet.
void OrlithHold::RunFrame(double clockSeconds) {
    // The frame clock: a stall moves the timers by at most 0.1 s, and the
    // first frame by nothing.
    double dt = m_lastClockReading > 0.0 ? std::clamp(clockSeconds - m_lastClockReading, 0.0, 0.1) : 0.0;
    // An engine on a steady frame time (reproducible captures) sets the pace
    // of the game's animation too.
    if (m_lastClockReading > 0.0 && m_context.engine != nullptr && m_context.engine->GetSteadyFrameDt() > 0.0) {
        dt = std::min(m_context.engine->GetSteadyFrameDt(), 0.1);
    }
    m_lastClockReading = clockSeconds;
    m_renderedTime += dt;
    m_lastFrameTime = static_cast<float>(dt);
    if (m_interactive && m_context.screens != nullptr) {
        // Comes first so that the rest of the frame sees the state a menu choice leaves behind.
        RouteMenuInput();
    }
    StepResultTimer(m_lastFrameTime);
    if (m_role == GameRole::Client) {
        // Advanced before the camera and the visuals, which show units where the session's view
        // puts them.
        m_clientSession.AdvanceFrame(m_lastFrameTime);
    }
    UpdateMouseCapture();
    UpdateChaseCamera(m_lastFrameTime);
    UpdateVisuals();
    UpdateHud();
}

// Gives back what the module holds in the engine: the mouse, the console commands, the network
// handlers and the match's physics.
void OrlithHold::Shutdown() {
    SetMouseCaptured(false);
    UnregisterConsoleCommands();
    m_serverSession.Detach();
    m_clientSession.Detach();
    // Only a manager the module made itself is closed; the engine's is left to the engine. The
    // sessions are already detached, so closing does not call back into them.
    if (m_ownNetwork) {
        m_ownNetwork->CloseSession();
        m_sessionNetwork.reset();
        m_ownNetwork.reset();
    }
    m_match.ClearPhysics();
}

}  // namespace orlith
