#pragma once

#include <vector>

#include "engine/scene/project_descriptor.h"

namespace kavo::scene {

/// The bindings a project without a game module and without bindings of its
/// own gets: WASD, arrow keys and the left stick move (MoveForward,
/// MoveRight), the right stick looks (LookX, LookY), and Jump, Fire, Interact,
/// Sprint and Pause are actions. 21 entries, built fresh on each call.
[[nodiscard]] std::vector<ProjectInputBinding> MakeDefaultInputActions();

}  // namespace kavo::scene
