#pragma once

#include "engine/physics/bodies/body_id.h"

namespace kavo::physics {

/// Told about contacts between bodies, once per simulation update, on the
/// thread that steps. Pairs come in a fixed order: the body with the more
/// mobile motion type first (dynamic, kinematic, static), then the lower id.
class ContactListener {
public:
    virtual ~ContactListener() = default;
    /// The two bodies touch now and did not at the previous update.
    virtual void OnContactAdded(BodyID body1, BodyID body2) = 0;
    /// The two bodies touched at the previous update and still do.
    virtual void OnContactPersisted(BodyID /*body1*/, BodyID /*body2*/) {}
    /// The two bodies touched at the previous update and no longer do (or one is gone).
    virtual void OnContactRemoved(BodyID /*body1*/, BodyID /*body2*/) {}
};

}  // namespace kavo::physics
