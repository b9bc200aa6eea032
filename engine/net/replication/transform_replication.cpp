/*
 * Registers three callbacks for Transform: one writes the record, one applies a received record,
 * and one tells whether an entity has the component. Writer and reader share a fixed order of ten
 * floats, so a change to the order in one has to be made in the other too.
 */
#include "engine/net/replication/transform_replication.h"

#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/net/messages/byte_reader.h"
#include "engine/net/messages/byte_writer.h"
#include "engine/net/replication/replication_manager.h"

namespace kavo::net {

namespace {

// Ten floats of four bytes: three for position, four for rotation, three for scale.
constexpr std::size_t kTransformBytes = 40;

}  // namespace

void RegisterTransformReplication(ReplicationManager& replication) {
    replication.RegisterType<Transform>(
        "Transform", kTransformBytes,
        [](core::World& world, EntityID entity, std::vector<std::uint8_t>& out) {
            // Dereferenced without a test, so the entity must have a Transform when this callback
            // runs.
            const Transform& t = *world.GetComponent<Transform>(entity);
            // One append for the whole record: a capture writes it for every entity.
            const float v[10] = {t.position.x, t.position.y, t.position.z, t.rotation.x, t.rotation.y,
                                 t.rotation.z, t.rotation.w, t.scale.x,    t.scale.y,    t.scale.z};
            // Stops the build if a float is added or removed here without changing the registered
            // size.
            static_assert(sizeof v == kTransformBytes);
            ByteWriter(out).WriteBytes(v, sizeof v);
        },
        [](core::World& world, EntityID entity, ByteReader& reader) {
            float v[10] = {};
            if (reader.Remaining() >= kTransformBytes) {
                reader.ReadBytes(v, sizeof v);  // little-endian floats, as the host holds them
            } else {
                // Consumes the partial record so that none of it is left in the reader; `v` keeps
                // its zeros.
                reader.Skip(reader.Remaining());
            }
            Transform t;
            t.position = {v[0], v[1], v[2]};
            t.rotation.x = v[3];
            t.rotation.y = v[4];
            t.rotation.z = v[5];
            t.rotation.w = v[6];
            t.scale = {v[7], v[8], v[9]};
            (void)world.AddComponent(entity, t);
        },
        [](const core::World& world, EntityID entity) { return world.HasComponent<Transform>(entity); });
}

}  // namespace kavo::net
