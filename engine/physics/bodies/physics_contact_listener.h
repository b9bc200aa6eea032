#pragma once

#include "engine/physics/bodies/contact_listener.h"

namespace kavo::physics {

class BodyInterface;

/// The engine's contact listener: every new contact is queued on the event
/// bus as a PhysicsContactEvent, built from the two bodies' user data.
/// Persisting and ending contacts publish nothing.
class PhysicsContactListener final : public ContactListener {
public:
    explicit PhysicsContactListener(const BodyInterface& bodies) : m_bodies(bodies) {}
    void OnContactAdded(BodyID body1, BodyID body2) override;

private:
    const BodyInterface& m_bodies;
};

}  // namespace kavo::physics
