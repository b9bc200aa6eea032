#pragma once

#include <string>

#include "engine/net/client_end.h"

namespace orlith {

/// What the player is told when the connection to a server (named by its
/// label) ended by itself: refused, never reached, lost, or a server whose
/// key is not the pinned one. An end without a reason reads as lost.
[[nodiscard]] std::string ConnectionEndText(kavo::net::ClientEnd end, const std::string& label);

}  // namespace orlith
