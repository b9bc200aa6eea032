#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <glm/gtc/type_precision.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <nlohmann/json.hpp>

namespace kavo::test {

/// Builds small glTF 2.0 models for tests: typed accessors over one binary
/// buffer, with the rest of the document (meshes, nodes, skins, animations,
/// materials) written as JSON by the test. Write() stores `<name>.gltf` and
/// its buffer `<name>.bin` side by side.
class GltfWriter {
public:
    GltfWriter();

    /// Accessor indices of typed data (positions carry the min and max glTF requires).
    int Positions(const std::vector<glm::vec3>& values);
    int Vec2(const std::vector<glm::vec2>& values);
    int Vec3(const std::vector<glm::vec3>& values);
    int Vec4(const std::vector<glm::vec4>& values);
    int Scalars(const std::vector<float>& values);
    int Indices(const std::vector<std::uint32_t>& values);
    int Joints(const std::vector<glm::u16vec4>& values);
    int Matrices(const std::vector<float>& columnMajor16);

    /// Appends to an array of the document ("meshes", "nodes", ...) and returns the new index.
    int Add(const char* array, nlohmann::json value);
    /// The document; "scene" and "scenes" are the test's to set when it needs more than one root.
    nlohmann::json& Doc() { return m_doc; }

    /// Writes `<dir>/<name>.gltf` and `<dir>/<name>.bin`.
    void Write(const std::filesystem::path& dir, const std::string& name);

private:
    int Accessor(const void* data, std::size_t bytes, int componentType, const char* type, std::size_t count,
                 nlohmann::json extra = nlohmann::json::object());

    nlohmann::json m_doc;
    std::vector<std::uint8_t> m_bin;
};

}  // namespace kavo::test
