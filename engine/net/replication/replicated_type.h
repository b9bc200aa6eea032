#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/ecs/entity_id.h"

namespace kavo::core {
class World;
}

namespace kavo::net {

class ByteReader;

/// One component type the replication registry sends; its position in the
/// registry is its wire index.
struct ReplicatedType {
    std::string name;
    std::uint32_t componentTypeId = 0;
    std::size_t size = 0;  // bytes the serializer writes
    /// Appends the entity's component bytes (the entity holds the component).
    std::function<void(core::World&, EntityID, std::vector<std::uint8_t>&)> serialize;
    /// Reads the component's bytes and sets or adds the component.
    std::function<void(core::World&, EntityID, ByteReader&)> deserialize;
    /// Whether the entity holds the component.
    std::function<bool(const core::World&, EntityID)> has;
};

}  // namespace kavo::net
