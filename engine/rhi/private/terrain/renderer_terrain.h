#pragma once

#include <glm/mat4x4.hpp>

namespace kavo::rhi {

class Renderer;

/// Builds the test landscape with the renderer's texture table and
/// r.rvt.enabled, and notes it built until r.terrain.test switches on again.
void BuildTerrainTestLandscape(Renderer& renderer);
/// Draws the terrain mesh with `model` inside the scene scope of a begun
/// frame; a feedback pass ends the scope, which is opened again after it.
void DrawTerrain(Renderer& renderer, const glm::mat4& model);

}  // namespace kavo::rhi
