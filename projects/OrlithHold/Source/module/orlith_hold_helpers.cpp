/*
 * Sets a match going, fills the offline roster and answers small lookups about units, teams,
 * orliths and the network. The lookups check their index against the match or arena lists and fall
 * back to a default view, a placeholder text or null. LocalUnit turns m_localSeat into a unit, and
 * both StartMatch and IsLocalTeam build on it.
 */
#include <cmath>
#include <iterator>
#include <string>

#include "engine/core/log.h"
#include "engine/net/network_manager.h"
#include "projects/OrlithHold/Source/module/orlith_hold.h"
#include "projects/OrlithHold/Source/module/seats.h"

namespace orlith {

void OrlithHold::StartMatch() {
    // The match is reset first, because the bots, the command list and the camera yaw below are
    // all taken from its units.
    m_match.Reset();
    m_bots.Reset(m_match, m_difficulty, 7);
    if (m_localSeat >= 0 && static_cast<std::size_t>(m_localSeat) < m_bots.bots.size()) {
        m_bots.bots[static_cast<std::size_t>(m_localSeat)].autopilot = m_autoplay;
    }
    m_commands.assign(m_match.units.size(), InputCommand{});
    m_resultTimer = -1.0f;
    // ReadLocalInput passes the camera's yaw along with the input, so the camera starts out facing
    // the way the unit does.
    if (const Unit* local = LocalUnit()) {
        m_cameraYaw = local->yaw;
    }
    ResetHud();
    // Silent while m_state is still Title, so the state has to change before this call for the
    // sound to be heard.
    PlaySound("sfx_start", 0.7f);
    // Whole seconds, truncated, printed from the float: any finite length
    // (--matchtime=1e30) prints without an out-of-range integer conversion;
    // adding 0 turns a -0 into 0.
    kavo::core::Log(kavo::core::LogLevel::Info, "App", "Orlith Hold: match started ({:.0f}s)",
                    std::trunc(static_cast<double>(m_arena.matchSeconds)) + 0.0);
}

void OrlithHold::SetupOfflineRoster(bool botsOnly) {
    // Stops at the shorter list; units beyond kSeats keep the name and bot flag they had.
    for (std::size_t i = 0; i < m_match.units.size() && i < std::size(kSeats); ++i) {
        m_match.units[i].name = kSeats[i].name;
        m_match.units[i].isBot = true;
    }
    if (!m_match.units.empty()) {
        m_match.units[0].name = botsOnly ? kSeats[0].name : m_profile.name;
        m_match.units[0].isBot = botsOnly;
    }
    // With -1 LocalUnit gives null, so no unit is treated as the player's own.
    m_localSeat = botsOnly ? -1 : 0;
}

UnitView OrlithHold::GetUnitView(int unit) const {
    if (m_role == GameRole::Client) {
        return m_clientSession.GetUnitView(unit);
    }
    UnitView view;
    if (unit < 0 || static_cast<std::size_t>(unit) >= m_match.units.size()) {
        return view;
    }
    const Unit& u = m_match.units[static_cast<std::size_t>(unit)];
    view.position = u.position;
    view.yaw = u.yaw;
    view.alive = u.alive;
    view.stunTimer = u.stunTimer;
    view.sincePulse = u.sincePulse;
    return view;
}

std::string OrlithHold::UnitLabel(int unit) const {
    // The test for unit >= 0 matters when there is no local seat: -1 equals m_localSeat then, and
    // must read "nobody", not "You".
    if (unit == m_localSeat && unit >= 0) {
        return "You";
    }
    if (unit < 0 || static_cast<std::size_t>(unit) >= m_match.units.size()) {
        return "nobody";
    }
    const Unit& u = m_match.units[static_cast<std::size_t>(unit)];
    return u.name + " (" + TeamName(u.team) + ")";
}

bool OrlithHold::IsLocalTeam(std::uint8_t team) const {
    const Unit* local = LocalUnit();
    // Without a local unit, or with its team still 255, both sides count as local.
    return local == nullptr || local->team == 255 || local->team == team;
}

kavo::net::NetworkManager* OrlithHold::ActiveNetwork() const {
    if (m_ownNetwork) {
        return m_ownNetwork.get();
    }
    return m_engineNetworkClosed ? nullptr : m_context.network;
}

std::string OrlithHold::TeamName(std::uint8_t team) const {
    return team < m_arena.teams.size() ? m_arena.teams[team].name : std::string("no team");
}

std::string OrlithHold::OrlithName(int orlith) const {
    return orlith >= 0 && static_cast<std::size_t>(orlith) < m_arena.orliths.size()
               ? m_arena.orliths[static_cast<std::size_t>(orlith)].name
               : std::string("?");
}

// The pointer leads into m_match.units, so fetch it anew after anything that resizes that list.
const Unit* OrlithHold::LocalUnit() const {
    return m_localSeat >= 0 && static_cast<std::size_t>(m_localSeat) < m_match.units.size()
               ? &m_match.units[static_cast<std::size_t>(m_localSeat)]
               : nullptr;
}

}  // namespace orlith
