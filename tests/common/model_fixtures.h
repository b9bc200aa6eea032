#pragma once

#include <filesystem>
#include <string>

#include <glm/vec4.hpp>

namespace kavo::test {

/// Small glTF models written for the model-import tests; each writes
/// `<dir>/<name>.gltf` and `<dir>/<name>.bin`.

/// Two meshes in two nodes: a triangle (3 vertices) with material 0 and a quad
/// (4 vertices, 2 triangles) with material 1; the materials have the given
/// base colours and, when `texture` is not empty, material 0 names it as its
/// base-colour image (a URI relative to the model).
void WriteTwoMeshModel(const std::filesystem::path& dir, const std::string& name, const glm::vec4& colour0,
                       const glm::vec4& colour1, const std::string& texture = {});

/// One triangle (0,0,0), (1,0,0), (0,1,0) under a node scaled by (scaleX, 1, 1).
void WriteTriangleModel(const std::filesystem::path& dir, const std::string& name, float scaleX);

/// Triangles skinned by a skin of `boneCount` joints (nodes "bone0" ..., bone
/// b at (0, 0, b)), every joint weighing a vertex, drawn by `primitives`
/// primitives of one mesh (each its own imported mesh). Vertex 0, at the
/// origin, is weighted to joints 0..3 with 0.4, 0.3, 0.2, 0.1.
void WriteSkinnedModel(const std::filesystem::path& dir, const std::string& name, int boneCount, int primitives);

/// A triangle under node "Spinner" (bind rotation 90 degrees about Y), animated
/// by 30 translation keys (times k/10 s, x = k) and 10 rotation keys, no scale
/// keys; the animation is named `animationName` (none when empty).
void WriteAnimatedModel(const std::filesystem::path& dir, const std::string& name, const std::string& animationName);

/// A unit quad in the XY plane centred at the origin (4 vertices, 2
/// triangles, normals toward -z, texture coordinates) with one material of
/// the given base colour; when `texture` is not empty the material names it
/// as its base-colour image (a URI relative to the model).
void WriteQuadModel(const std::filesystem::path& dir, const std::string& name, const glm::vec4& colour,
                    const std::string& texture = {});

/// A flat grid of (cells + 1)^2 vertices and 2 cells^2 triangles with normals
/// and texture coordinates, for load-time measurements.
void WriteGridModel(const std::filesystem::path& dir, const std::string& name, int cells);

}  // namespace kavo::test
