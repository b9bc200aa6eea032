// What the HUD shows of the match every frame (status line, information
// line, roster board), the match events' HUD feedback, and the delay from a
// match's end to its result screen or to the restart behind the title.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/core/input/input_system.h"
#include "engine/net/network_manager.h"
#include "engine/ui/screens/hud/hud_list_panel.h"
#include "engine/ui/screens/hud_screen.h"
#include "engine/ui/screens/menu_screen.h"
#include "engine/ui/screens/screen_ids.h"
#include "engine/ui/screens/screen_manager.h"
#include "engine/ui/widgets/label.h"
#include "projects/OrlithHold/Source/frontend/menu_ids.h"
#include "projects/OrlithHold/Source/hud/hud_text.h"
#include "projects/OrlithHold/Source/module/display_text.h"
#include "projects/OrlithHold/Source/module/orlith_hold.h"

namespace orlith {

namespace {

// Stands for a draw as the winner, for neutral as an orlith's owner, and for no side as a unit's
// team.
constexpr std::uint8_t kNoTeam = 255;
constexpr float kNotificationSeconds = 3.0f;

// A team colour kept in linear light, back in the display's terms.
glm::vec4 DisplayColour(const glm::vec3& linear) {
    // Raising to 1/2.2 approximates the display's gamma: a linear 0.218 becomes about 0.5.
    const float inverse = 1.0f / 2.2f;
    return {std::pow(linear.x, inverse), std::pow(linear.y, inverse), std::pow(linear.z, inverse), 1.0f};
}

}  // namespace

// Null when there is no screen manager or when the screen found is not a HUDScreen, so callers
// test the result before use.
kavo::screens::HUDScreen* OrlithHold::Hud() const {
    if (m_context.screens == nullptr) {
        return nullptr;
    }
    return dynamic_cast<kavo::screens::HUDScreen*>(m_context.screens->FindScreen(kavo::screens::kHudScreenId));
}

// A negative timer means nothing is pending. Otherwise it counts down and fires once, on the frame
// that takes it below zero: 0.010 left with a step of 0.016 fires, while landing on exactly 0
// waits for the next frame.
void OrlithHold::StepResultTimer(float dt) {
    if (m_resultTimer < 0.0f) {
        return;
    }
    m_resultTimer -= dt;
    if (m_resultTimer >= 0.0f) {
        return;
    }
    // Set to idle before acting, so a new delay set by the calls below would not be overwritten.
    m_resultTimer = -1.0f;
    if (m_state == FrontEndState::Title) {
        // The match of bots behind the title starts over.
        StartMatch();
    } else if (m_state == FrontEndState::InMatch && m_role == GameRole::Offline) {
        ShowResult();
    }
}

// Ends an offline match for the player: frees the mouse for the menu, works out title and totals,
// and pushes the result menu last, once its texts are ready.
void OrlithHold::ShowResult() {
    m_state = FrontEndState::Result;
    SetMouseCaptured(false);
    const Unit* local = LocalUnit();
    // The draw is tested first, because the winner then names no team. After that a viewer without
    // a unit or a team sees "VICTORY" whichever side won; only a unit on the losing team gets
    // "DEFEAT".
    if (m_match.winner == kNoTeam) {
        m_resultTitle = "DRAW";
    } else if (local == nullptr || local->team == kNoTeam || local->team == m_match.winner) {
        m_resultTitle = "VICTORY";
    } else {
        m_resultTitle = "DEFEAT";
    }
    // Without a local seat the line shows the first unit's totals.
    const Unit* shown = local != nullptr ? local : (m_match.units.empty() ? nullptr : &m_match.units[0]);
    ResultTotals totals;
    if (shown != nullptr) {
        totals = {shown->ringOuts, shown->captures, shown->falls};
    }
    m_resultLine = FormatResultLine(TeamName(0), SpireShare(m_match.charge[0], m_arena.spireMax), TeamName(1),
                                    SpireShare(m_match.charge[1], m_arena.spireMax), totals);
    // The title has to be copied into the menu, whereas the result line is read from m_resultLine
    // by the status callback set in SetupMenus.
    if (m_resultMenu != nullptr) {
        m_resultMenu->title = m_resultTitle;
    }
    // Empties the banner so that the match's last announcement does not stay up with the result.
    if (kavo::screens::HUDScreen* hud = Hud()) {
        hud->ShowBanner("", -1.0f);
    }
    if (m_context.screens != nullptr) {
        m_context.screens->PushScreen(kResultMenuId);
    }
}

void OrlithHold::UpdateHud() {
    kavo::screens::HUDScreen* hud = Hud();
    if (hud == nullptr) {
        return;
    }
    hud->SetStatusText(FormatStatusLine(TeamName(0), SpirePercent(m_match.charge[0], m_arena.spireMax),
                                        FormatClock(m_match.timeLeft), TeamName(1),
                                        SpirePercent(m_match.charge[1], m_arena.spireMax)));
    // The label named for the cooldown carries the whole information line: orliths, connection,
    // the player's state and hints.
    if (hud->cooldownText != nullptr) {
        hud->cooldownText->text = InformationLine();
    }
    UpdateRosterBoard(*hud);
}

// Joins up to three parts with four spaces between them: each orlith's holder, then the
// connection's or the player's state, then one hint. A line could read "North: neutral    South:
// contested    Pulse recharging".
std::string OrlithHold::InformationLine() const {
    std::string line;
    for (std::size_t i = 0; i < m_arena.orliths.size(); ++i) {
        if (i > 0) {
            line += "    ";
        }
        line += m_arena.orliths[i].name + ": ";
        // Names come from the arena and states from the match, and the match may hold fewer
        // entries. An orlith without a state reads as neutral instead of being read past the end.
        const OrlithState* state = i < m_match.orliths.size() ? &m_match.orliths[i] : nullptr;
        // Contested is tested before the owner, so an owned orlith with rivals on it shows the
        // contest and not its team.
        if (state != nullptr && state->contested) {
            line += "contested";
        } else if (state == nullptr || state->owner == kNoTeam) {
            line += "neutral";
        } else {
            line += TeamName(state->owner);
        }
    }

    // While a client is connecting or reconnecting, the player's own state is left out; otherwise
    // a missing unit would read as "Spectating".
    bool waiting = false;
    if (m_role == GameRole::Client) {
        const kavo::net::NetworkManager* network = ActiveNetwork();
        if (network != nullptr && network->IsReconnecting()) {
            line += "    Reconnecting...";
            waiting = true;
        } else if (!m_clientSession.IsJoined()) {
            line += "    Connecting...";
            waiting = true;
        }
    }
    if (!waiting) {
        const Unit* local = LocalUnit();
        if (local == nullptr) {
            line += "    Spectating";
        } else if (!local->alive) {
            // Rounds up so the count shows 3 at 2.1 seconds and reaches 0 only when the time is
            // up. The clamp bounds the number's length, which keeps the text within the buffer.
            char text[64];
            std::snprintf(text, sizeof(text), "    Respawning in %.0f",
                          static_cast<double>(std::ceil(std::clamp(local->respawnTimer, 0.0f, 1.0e6f))));
            line += text;
        } else if (local->pulseCooldown > 0.0f) {
            line += "    Pulse recharging";
        }
    }

    // At most one hint is added, and a finished online match takes precedence over the mouse hint.
    if (m_match.over && m_role == GameRole::Client) {
        line += "    Next match soon";
    } else if (m_state == FrontEndState::InMatch && !m_autoplay &&
               !MouseCaptured()) {
        line += "    Click to aim";
    }
    return line;
}

// Fills the HUD's squad panel with both teams while Tab is held during a match. The rows are
// rebuilt on each such frame, so scores stay current, and are left alone while the board is
// hidden.
void OrlithHold::UpdateRosterBoard(kavo::screens::HUDScreen& hud) {
    const bool show =
        m_state == FrontEndState::InMatch && kavo::core::InputSystem::Get().IsKeyDown(kavo::core::KeyCode::Tab);
    if (show) {
        hud.squad.clear();
        // Walks the units once per team, which groups the rows by team and keeps seat order within
        // each. Units on neither team get no row.
        for (std::uint8_t team = 0; team < 2; ++team) {
            const glm::vec4 colour = team < m_arena.teams.size() ? DisplayColour(m_arena.teams[team].color)
                                                                 : glm::vec4(1.0f);
            for (std::size_t i = 0; i < m_match.units.size(); ++i) {
                const Unit& unit = m_match.units[i];
                if (unit.team != team) {
                    continue;
                }
                kavo::screens::SquadStatusEntry entry;
                entry.name = FormatRosterRow(static_cast<int>(i) == m_localSeat, unit.name, unit.ringOuts,
                                             unit.captures);
                entry.color = colour;
                // The same for each row; whether a unit is in play shows through the state alone.
                entry.health = 1.0f;
                entry.state = unit.alive ? kavo::screens::SquadMemberState::Alive : kavo::screens::SquadMemberState::Out;
                hud.squad.push_back(std::move(entry));
            }
        }
    }
    // The panel's flag is written only when the board opens or closes, with m_rosterShown
    // remembering the last state.
    if (show != m_rosterShown) {
        hud.squadShown = show;
        m_rosterShown = show;
    }
}

// Clears the banner, the messages and the kill feed, so that lines from one match do not carry
// over into the next.
void OrlithHold::ResetHud() {
    kavo::screens::HUDScreen* hud = Hud();
    if (hud == nullptr) {
        return;
    }
    hud->ShowBanner("", -1.0f);
    hud->messages.clear();
    if (hud->killfeed != nullptr) {
        hud->killfeed->Clear();
    }
}

void OrlithHold::ShowMatchEvent(const MatchEvent& event, const std::string& feed) {
    kavo::screens::HUDScreen* hud = Hud();
    if (hud == nullptr) {
        return;
    }
    // Only a ring-out credited to another unit gets a message. The sign is tested before the cast,
    // because -1 as size_t would become a huge index. The message names the credited unit first,
    // in its team's colour, then the one knocked off.
    if (event.kind == static_cast<std::uint8_t>(MatchEventKind::RingOut) && event.other >= 0 &&
        static_cast<std::size_t>(event.other) < m_match.units.size()) {
        const std::uint8_t team = m_match.units[static_cast<std::size_t>(event.other)].team;
        const glm::vec4 colour =
            team < m_arena.teams.size() ? DisplayColour(m_arena.teams[team].color) : glm::vec4(1.0f);
        hud->AddMessage(UnitLabel(event.other) + "  >  " + UnitLabel(event.unit), colour);
    }
    // The match of bots behind the title still adds its ring-out messages above, but raises no
    // notifications.
    if (m_state == FrontEndState::Title) {
        return;
    }
    hud->notifications.push_back({feed, kNotificationSeconds});
    // The label is also set directly, so the newest event replaces the text of the one before it
    // at once.
    if (hud->notificationText != nullptr) {
        hud->notificationText->text = feed;
        hud->notificationText->visibility = kavo::ui::Visibility::Visible;
    }
}

}  // namespace orlith
