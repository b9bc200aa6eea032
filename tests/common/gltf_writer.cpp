/*
 * Gathers typed arrays into one growing byte buffer and describes each in a JSON document, which
 * Write() then stores beside the bytes. The typed methods only choose the component and element
 * type; Accessor() appends the bytes and registers a buffer view and an accessor through Add().
 * The index they return is what meshes, skins and animations refer to, so data is added before the
 * JSON that names it.
 */
#include "tests/common/gltf_writer.h"

#include <algorithm>
#include <fstream>

#include "tests/common/temp_dir.h"

namespace kavo::test {

using nlohmann::json;

namespace {
constexpr int kFloat = 5126;
constexpr int kUnsignedInt = 5125;
constexpr int kUnsignedShort = 5123;
}  // namespace

GltfWriter::GltfWriter() {
    m_doc["asset"] = {{"version", "2.0"}};
}

int GltfWriter::Add(const char* array, json value) {
    // A key that is not there yet comes back as null and becomes an empty array here, so the first
    // Add() to a name returns 0.
    json& list = m_doc[array];
    if (!list.is_array()) {
        list = json::array();
    }
    list.push_back(std::move(value));
    return static_cast<int>(list.size()) - 1;
}

int GltfWriter::Accessor(const void* data, std::size_t bytes, int componentType, const char* type, std::size_t count,
                         json extra) {
    // glTF wants an accessor's offset to be a multiple of its component size, and 4 covers the
    // floats and integers used here. A buffer of 6 bytes would get two zeros and the new data
    // would start at 8.
    while (m_bin.size() % 4 != 0) {
        m_bin.push_back(0);
    }
    const std::size_t offset = m_bin.size();
    const auto* p = static_cast<const std::uint8_t*>(data);
    m_bin.insert(m_bin.end(), p, p + bytes);
    const int view = Add("bufferViews", {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", bytes}});
    json accessor = {{"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", type}};
    accessor.update(extra);
    return Add("accessors", std::move(accessor));
}

int GltfWriter::Positions(const std::vector<glm::vec3>& values) {
    // Starting from the first value keeps the origin out of the bounds: the single point (2, 3, 4)
    // gets itself as min and max. An empty list gets zeros.
    glm::vec3 lo = values.empty() ? glm::vec3(0.0f) : values[0];
    glm::vec3 hi = lo;
    for (const glm::vec3& v : values) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
    }
    return Accessor(values.data(), values.size() * sizeof(glm::vec3), kFloat, "VEC3", values.size(),
                    {{"min", {lo.x, lo.y, lo.z}}, {"max", {hi.x, hi.y, hi.z}}});
}

int GltfWriter::Vec2(const std::vector<glm::vec2>& values) {
    return Accessor(values.data(), values.size() * sizeof(glm::vec2), kFloat, "VEC2", values.size());
}

int GltfWriter::Vec3(const std::vector<glm::vec3>& values) {
    return Accessor(values.data(), values.size() * sizeof(glm::vec3), kFloat, "VEC3", values.size());
}

int GltfWriter::Vec4(const std::vector<glm::vec4>& values) {
    return Accessor(values.data(), values.size() * sizeof(glm::vec4), kFloat, "VEC4", values.size());
}

int GltfWriter::Scalars(const std::vector<float>& values) {
    json extra = json::object();
    if (!values.empty()) {
        // Animation inputs must state their range.
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        // The inner braces make one-element arrays, the form glTF asks for even with scalars:
        // times 0, 0.5 and 1 give min [0] and max [1].
        extra = {{"min", {*lo}}, {"max", {*hi}}};
    }
    return Accessor(values.data(), values.size() * sizeof(float), kFloat, "SCALAR", values.size(), extra);
}

int GltfWriter::Indices(const std::vector<std::uint32_t>& values) {
    return Accessor(values.data(), values.size() * sizeof(std::uint32_t), kUnsignedInt, "SCALAR", values.size());
}

int GltfWriter::Joints(const std::vector<glm::u16vec4>& values) {
    return Accessor(values.data(), values.size() * sizeof(glm::u16vec4), kUnsignedShort, "VEC4", values.size());
}

int GltfWriter::Matrices(const std::vector<float>& columnMajor16) {
    // The count is in matrices, so the list must hold a multiple of 16 floats: 32 floats are 2
    // matrices.
    return Accessor(columnMajor16.data(), columnMajor16.size() * sizeof(float), kFloat, "MAT4",
                    columnMajor16.size() / 16);
}

void GltfWriter::Write(const std::filesystem::path& dir, const std::string& name) {
    // Working on a copy keeps the buffer entry and the derived scene out of m_doc, so a later
    // Write() works them out afresh.
    json doc = m_doc;
    doc["buffers"] = json::array({{{"uri", name + ".bin"}, {"byteLength", m_bin.size()}}});
    if (!doc.contains("scenes") && doc.contains("nodes")) {
        // Every node without a parent is a root of the one scene.
        std::vector<bool> child(doc["nodes"].size(), false);
        for (const json& node : doc["nodes"]) {
            for (const json& c : node.value("children", json::array())) {
                // Child indices must be below the number of nodes. With four nodes, where node 0
                // has children 1 and 2, the roots are 0 and 3.
                child[c.get<std::size_t>()] = true;
            }
        }
        json roots = json::array();
        for (std::size_t i = 0; i < child.size(); ++i) {
            if (!child[i]) {
                roots.push_back(i);
            }
        }
        doc["scenes"] = json::array({{{"nodes", roots}}});
        doc["scene"] = 0;
    }
    WriteTestFile(dir / (name + ".gltf"), doc.dump(1));
    WriteTestFile(dir / (name + ".bin"), std::string(m_bin.begin(), m_bin.end()));
}

}  // namespace kavo::test
