#pragma once

#include <memory>

#include "engine/physics/character/character_virtual.h"
#include "engine/physics/bodies/object_layers.h"

namespace kavo::physics {

/// One entry of the physics world's character table. A slot whose in-use
/// flag is clear is free for reuse.
struct PhysicsCharacterSlot {
    std::shared_ptr<CharacterVirtual> character;
    ObjectLayer objectLayer = 0;  // the layer the character collides as
    bool inUse = false;
};

}  // namespace kavo::physics
