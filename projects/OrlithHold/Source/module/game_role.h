#pragma once

#include <cstdint>

namespace orlith {

/// Where the match is stepped: here against bots, here for clients, or on
/// a server this client plays on.
enum class GameRole : std::uint8_t { Offline = 0, DedicatedServer = 1, Client = 2 };

/// What the player is doing; the module's flows move between these.
enum class FrontEndState : std::uint8_t { Title = 0, Joining = 1, InMatch = 2, Paused = 3, Result = 4 };

}  // namespace orlith
