#pragma once

#include <vector>

#include "engine/core/render/debug_line.h"

namespace kavo::app {

struct GameContext;

/// A game built on the engine. The engine creates it from the registry when a
/// project names it, owns it once Initialize succeeds, and drives it on the
/// main thread until Shutdown.
class IGameModule {
public:
    virtual ~IGameModule() = default;

    /// Once, right after creation. The context is only valid during the call;
    /// keep a copy. False means the module cannot run and is discarded.
    [[nodiscard]] virtual bool Initialize(const GameContext& context) = 0;
    /// Every fixed simulation step, after the ECS systems.
    virtual void FixedUpdate(double fixedDt) = 0;
    /// Every frame, after the fixed steps.
    virtual void Update() = 0;
    /// Every frame, with the total simulated time (fixed steps x step).
    virtual void OnSimulationTime(double /*seconds*/) {}
    /// Every rendered frame: lines to draw this frame.
    virtual void CollectDebugLines(std::vector<DebugLine>& /*lines*/) {}
    /// Whether a save of the world now holds the game and loading one may
    /// replace it. A module whose state lives outside the world (or that
    /// keeps it in transient entities) says no; the engine's save and load
    /// commands and the save/load screen then refuse rather than write an
    /// empty save or wipe the running game.
    [[nodiscard]] virtual bool CanSaveState() const { return true; }
    /// Before the module is discarded.
    virtual void Shutdown() = 0;
};

}  // namespace kavo::app
