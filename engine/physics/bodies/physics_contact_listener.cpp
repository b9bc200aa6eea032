#include "engine/physics/bodies/physics_contact_listener.h"

#include "engine/core/event_bus.h"
#include "engine/physics/bodies/body_interface.h"
#include "engine/physics/bodies/physics_contact_event.h"

namespace kavo::physics {

void PhysicsContactListener::OnContactAdded(BodyID body1, BodyID body2) {
    PhysicsContactEvent event;
    event.entityA = EntityID::FromU64(m_bodies.GetUserData(body1));
    event.entityB = EntityID::FromU64(m_bodies.GetUserData(body2));
    // Queued, not delivered: subscribers hear of it at the next dispatch of
    // the main loop, outside the simulation update.
    core::EventBus::Get().Enqueue(event);
}

}  // namespace kavo::physics
