#pragma once

#include <string>
#include <vector>

#include "engine/core/input/input_binding.h"

namespace kavo::core {

/// A named digital action; any binding down makes it down.
struct InputAction {
    std::string name;
    std::vector<InputBinding> bindings;
};

/// A named analog axis in -1..1: the bindings' contributions are summed, then
/// shaped by the dead zone and the saturation (both magnitudes in 0..1).
struct InputAxis {
    std::string name;
    std::vector<InputBinding> bindings;
    float deadZone = 0.0f;
    float saturation = 1.0f;
};

/// One layer of the input stack. With pass-through off, maps below it are not
/// evaluated. Maps are shared: the stack and their creators both own them.
struct InputMap {
    InputMap() = default;
    InputMap(std::string mapName, bool passThroughFlag) : name(std::move(mapName)), passThrough(passThroughFlag) {}

    /// Appends an axis.
    void AddAxis(InputAxis axis) { axes.push_back(std::move(axis)); }

    std::string name;
    bool passThrough = false;
    std::vector<InputAction> actions;  // appended to directly
    std::vector<InputAxis> axes;
};

}  // namespace kavo::core
