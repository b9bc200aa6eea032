/*
 * Turns the events of a step into sounds, feed lines, log entries and the final result.
 * HandleMatchEvents is the way in: it hands the end of the match to ReportMatchOver and takes
 * other events through PlayEventSound and FeedText to ShowMatchEvent. Wording and loudness depend
 * on the local seat and the front end state at the time of handling. ReportMatchOver also settles
 * what follows an offline match: a timer with menus, a quit request without them.
 */
#include <cstdio>
#include <string>

#include "engine/core/log.h"
#include "engine/ui/screens/hud_screen.h"
#include "projects/OrlithHold/Source/module/display_text.h"
#include "projects/OrlithHold/Source/module/orlith_hold.h"

namespace orlith {

namespace {

using kavo::core::Log;
using kavo::core::LogLevel;

// As a winner this means a draw; as a unit's team it means the unit is on neither side.
constexpr std::uint8_t kNoTeam = 255;

}  // namespace

// An empty text is the signal to HandleMatchEvents that the kind has no feed line, so unknown
// kinds end up there too.
std::string OrlithHold::FeedText(const MatchEvent& event) const {
    switch (static_cast<MatchEventKind>(event.kind)) {
        case MatchEventKind::OrlithCaptured:
            return TeamName(event.team) + " captured orlith " + OrlithName(event.orlith);
        case MatchEventKind::OrlithLost:
            return "Orlith " + OrlithName(event.orlith) + " lost by " + TeamName(event.team);
        case MatchEventKind::RingOut:
            return UnitLabel(event.other) + " rang out " + UnitLabel(event.unit);
        case MatchEventKind::Fell:
            return UnitLabel(event.unit) + " fell";
        default:
            return {};
    }
}

// The local seat is -1 when there is none; testing it first keeps an event index of -1 from
// counting as the player.
void OrlithHold::PlayEventSound(const MatchEvent& event) {
    // Louder when the player is part of it.
    const auto involving = [this](int a, int b) { return m_localSeat >= 0 && (a == m_localSeat || b == m_localSeat); };
    switch (static_cast<MatchEventKind>(event.kind)) {
        case MatchEventKind::OrlithCaptured: {
            const Unit* local = LocalUnit();
            // Without a local unit or team each capture sounds friendly. A player on team 0 hears
            // the enemy sound when event.team is 1.
            const bool ally = local == nullptr || local->team == kNoTeam || local->team == event.team;
            PlaySound(ally ? "sfx_capture_ally" : "sfx_capture_enemy", 0.8f);
            break;
        }
        case MatchEventKind::OrlithLost:
            // An index outside the arena costs only the sound; the feed line is still made.
            if (event.orlith >= 0 && static_cast<std::size_t>(event.orlith) < m_arena.orliths.size()) {
                PlaySoundAt("sfx_neutral", m_arena.orliths[static_cast<std::size_t>(event.orlith)].position, 0.8f);
            }
            break;
        case MatchEventKind::RingOut:
            PlaySound("sfx_ringout", involving(event.unit, event.other) ? 0.9f : 0.45f);
            break;
        case MatchEventKind::Fell:
            // A fall has no second unit, so the same one is passed twice.
            PlaySound("sfx_ringout", involving(event.unit, event.unit) ? 0.9f : 0.45f, 0.9f);
            break;
        default:
            break;
    }
}

void OrlithHold::HandleMatchEvents(const std::vector<MatchEvent>& events) {
    for (const MatchEvent& event : events) {
        if (event.kind == static_cast<std::uint8_t>(MatchEventKind::MatchOver)) {
            ReportMatchOver(event);
            continue;
        }
        PlayEventSound(event);
        const std::string feed = FeedText(event);
        if (feed.empty()) {
            continue;
        }
        // The match behind the title stays out of the log, yet its events still reach
        // ShowMatchEvent.
        if (m_state != FrontEndState::Title) {
            Log(LogLevel::Info, "App", "Orlith Hold: [{}] {}", FormatClock(m_match.elapsed), feed);
        }
        ShowMatchEvent(event, feed);
    }
}

void OrlithHold::ReportMatchOver(const MatchEvent& event) {
    const std::uint8_t winner = event.team;
    const std::string result = winner == kNoTeam ? std::string("Draw") : TeamName(winner) + " wins";
    char details[128];
    // Values are rounded: 312.4 s with charges 100 and 62.6 gives " after 312s (spires 100-63)".
    std::snprintf(details, sizeof(details), " after %.0fs (spires %.0f-%.0f)", static_cast<double>(m_match.elapsed),
                  static_cast<double>(m_match.charge[0]), static_cast<double>(m_match.charge[1]));
    std::string personal;
    const Unit* local = LocalUnit();
    if (local != nullptr) {
        personal = "; you: " + std::to_string(local->ringOuts) + " ring-outs, " + std::to_string(local->falls) +
                   " falls, " + std::to_string(local->captures) + " captures";
    }
    Log(LogLevel::Info, "App", "Orlith Hold: {}{}{}", result, details, personal);

    if (kavo::screens::HUDScreen* hud = Hud(); hud != nullptr && local != nullptr && m_state == FrontEndState::InMatch) {
        // The draw is tested first, so a unit without a team is not told it won one.
        const char* banner = winner == kNoTeam ? "DRAW" : local->team == winner ? "VICTORY" : "DEFEAT";
        hud->ShowBanner(banner, -1.0f);  // stays until the next match
    }

    // A draw takes the defeat sound.
    PlaySound(winner != kNoTeam && IsLocalTeam(winner) ? "sfx_victory" : "sfx_defeat", 0.9f);

    if (m_role == GameRole::Offline && !m_autoplay && m_interactive) {
        // A short look at the finished match; behind the title a longer one.
        m_resultTimer = m_state == FrontEndState::Title ? 4.0f : 2.5f;
    } else if (m_role == GameRole::Offline && !m_interactive && m_context.requestQuit) {
        // Nobody can start another match without the menus (autoplay, or a
        // headless run): the run ends with its match, as a success.
        m_context.requestQuit(0);
    }
}

}  // namespace orlith
