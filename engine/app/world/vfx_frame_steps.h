#pragma once

#include <vector>

#include <glm/mat4x4.hpp>

#include "engine/rhi/renderer_lights.h"

namespace kavo::rhi {
class Renderer;
class VFXManager;
}  // namespace kavo::rhi

namespace kavo::app {

/// The frame's VFX lights: for every alive instance with a simulation and
/// emitter states whose asset slot exists and is alive, each Light-kind
/// emitter that has a state appends one point light per live particle.
/// Called after the world's point lights and before the scene draw, so they
/// light the same frame.
void CollectVFXLights(const rhi::VFXManager& vfx, std::vector<rhi::PointLightEntry>& pointLights);

/// Draws every such instance after the scene draw while the renderer's frame
/// is open and its VFX drawing switch is on: viewProj is the one the scene
/// was drawn with; the camera's right and up are the first and second rows
/// of the view matrix's rotation.
void DrawVFXInstances(rhi::Renderer& renderer, const rhi::VFXManager& vfx, const glm::mat4& viewProj,
                      const glm::mat4& view);

}  // namespace kavo::app
