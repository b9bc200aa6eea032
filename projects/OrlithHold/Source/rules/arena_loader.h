#pragma once

#include <string>

#include "projects/OrlithHold/Source/rules/arena_def.h"

namespace orlith {

/// Reads arena.json through the virtual file system and parses it into the
/// arena. False with the error "cannot read <path>" or "<path>: <reason>".
[[nodiscard]] bool LoadArena(ArenaDef& arena, const std::string& path, std::string& error);

/// Fills the arena from arena.json text (comments allowed). On the first
/// problem: false with the reason, the fields read so far kept. The five
/// rules keep the arena's earlier values when their keys are absent.
[[nodiscard]] bool ParseArena(ArenaDef& arena, const std::string& text, std::string& error);

}  // namespace orlith
