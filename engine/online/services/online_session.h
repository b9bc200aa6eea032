#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kavo::online {

/// Who may find a session: public ones are listed, invite-only ones are
/// joinable by id but never listed.
enum class SessionVisibility : std::uint8_t {
    Public = 0,
    InviteOnly = 1,
};

/// What the host chooses for a session.
struct SessionSettings {
    std::string gameMode;  // compared byte for byte
    std::string mapName;
    std::uint32_t maxPlayers = 4;  // the most members the session admits
    SessionVisibility visibility = SessionVisibility::Public;
    std::map<std::string, std::string> customSettings;  // stored and returned, never read

    friend bool operator==(const SessionSettings&, const SessionSettings&) = default;
};

/// One player in a session.
struct SessionMember {
    std::string uid;
    std::string displayName;  // as it was when the member created or joined
    bool isHost = false;

    friend bool operator==(const SessionMember&, const SessionMember&) = default;
};

/// A hosted game session; real sessions have ids from 1 upward, and id 0
/// in a result means there is none.
struct OnlineSession {
    std::uint64_t id = 0;
    std::int64_t createdAt = 0;  // whole seconds since 1970
    SessionSettings settings;
    std::vector<SessionMember> members;  // the host first, then in join order

    friend bool operator==(const OnlineSession&, const OnlineSession&) = default;
};

}  // namespace kavo::online
