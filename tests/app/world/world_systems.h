#pragma once

#include <string>

#include "engine/core/ecs/world.h"

namespace kavo::app::test_support {

/// Whether `world` has the system `name`, registered at `phase` and `order`.
inline bool HasSystemAt(const core::World& world, const std::string& name, int phase, int order) {
    for (const core::SystemDescriptor& system : world.GetSystems()) {
        if (system.name == name) {
            return system.phase == phase && system.order == order;
        }
    }
    return false;
}

}  // namespace kavo::app::test_support
