#pragma once

#include <cstdint>

#include "projects/OrlithHold/Source/rules/input_command.h"

namespace orlith {

/// One input a client made, as it travels and waits in queues.
struct InputRecord {
    std::uint32_t sequence = 0;  // counted by the client per input, first 1
    InputCommand command;
    float clientTime = 0.0f;  // s: the client's view of the match clock when made (its clock - 0.1)
};

}  // namespace orlith
