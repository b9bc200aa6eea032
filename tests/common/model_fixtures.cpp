/*
 * Builds small glTF models in memory and writes each one out through a local GltfWriter. Vertex
 * and index data goes in first, and the numbers handed back are then used in the JSON for meshes,
 * skins and animations. Materials, meshes, nodes, images and textures refer to each other by
 * position in their lists, so literal references such as 0 and 1 depend on the order of the Add
 * calls. Write comes last, once the whole model is assembled.
 */
#include "tests/common/model_fixtures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/common/gltf_writer.h"

namespace kavo::test {

using nlohmann::json;

namespace {

// The JSON library reads a braced list of string-and-value pairs as an object and a list of plain
// numbers as an array, so the four colour channels come out as an array in r, g, b, a order.
json Material(const glm::vec4& colour) {
    return {{"pbrMetallicRoughness", {{"baseColorFactor", {colour.r, colour.g, colour.b, colour.a}}}}};
}

}  // namespace

// Both meshes are laid out by hand so that tests can predict vertex and triangle counts. Mesh,
// node and material 0 belong to the triangle, number 1 of each to the quad.
void WriteTwoMeshModel(const std::filesystem::path& dir, const std::string& name, const glm::vec4& colour0,
                       const glm::vec4& colour1, const std::string& texture) {
    GltfWriter gltf;
    const int triPositions = gltf.Positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    const int triIndices = gltf.Indices({0, 1, 2});
    const int quadPositions = gltf.Positions({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    // The quad is cut along the diagonal from vertex 0 to vertex 2, which both triangles share.
    const int quadIndices = gltf.Indices({0, 1, 2, 0, 2, 3});
    json material0 = Material(colour0);
    if (!texture.empty()) {
        // This is the one image and the one texture in the model, so index 0 is right for the
        // texture's source and for the material's reference below.
        gltf.Add("images", {{"uri", texture}});
        gltf.Add("textures", {{"source", 0}});
        material0["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}};
    }
    // The order fixes the numbering: colour0 becomes material 0, used by the triangle, and colour1
    // becomes material 1, used by the quad.
    gltf.Add("materials", material0);
    gltf.Add("materials", Material(colour1));
    gltf.Add("meshes", {{"name", "Tri"},
                        {"primitives", {{{"attributes", {{"POSITION", triPositions}}}, {"indices", triIndices},
                                         {"material", 0}}}}});
    gltf.Add("meshes", {{"name", "Quad"},
                        {"primitives", {{{"attributes", {{"POSITION", quadPositions}}}, {"indices", quadIndices},
                                         {"material", 1}}}}});
    gltf.Add("nodes", {{"name", "TriNode"}, {"mesh", 0}});
    // The shift moves the quad to x from 2 to 3, clear of the triangle at x from 0 to 1.
    gltf.Add("nodes", {{"name", "QuadNode"}, {"mesh", 1}, {"translation", {2.0, 0.0, 0.0}}});
    gltf.Write(dir, name);
}

void WriteQuadModel(const std::filesystem::path& dir, const std::string& name, const glm::vec4& colour,
                    const std::string& texture) {
    GltfWriter gltf;
    const int positions = gltf.Positions({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}});
    const int normals = gltf.Vec3({{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}});
    // In glTF v grows downwards from the top of the image, so the two lower corners (y = -0.5) get
    // v = 1 and the upper ones v = 0.
    const int uvs = gltf.Vec2({{0, 1}, {1, 1}, {1, 0}, {0, 0}});
    // Counter-clockwise seen from -z, where the normals point.
    const int indices = gltf.Indices({0, 2, 1, 0, 3, 2});
    json material = Material(colour);
    if (!texture.empty()) {
        gltf.Add("images", {{"uri", texture}});
        gltf.Add("textures", {{"source", 0}});
        material["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}};
    }
    gltf.Add("materials", material);
    gltf.Add("meshes",
             {{"primitives", {{{"attributes", {{"POSITION", positions}, {"NORMAL", normals}, {"TEXCOORD_0", uvs}}},
                               {"indices", indices}, {"material", 0}}}}});
    gltf.Add("nodes", {{"name", "Quad"}, {"mesh", 0}});
    gltf.Write(dir, name);
}

// The scale sits on the node and the vertices stay unscaled, so an importer has to apply the node
// transform to get the final size. With scaleX = 2 the corner at (1, 0, 0) ends up at (2, 0, 0).
// The primitive names no material.
void WriteTriangleModel(const std::filesystem::path& dir, const std::string& name, float scaleX) {
    GltfWriter gltf;
    const int positions = gltf.Positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    const int normals = gltf.Vec3({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    const int indices = gltf.Indices({0, 1, 2});
    gltf.Add("meshes",
             {{"primitives", {{{"attributes", {{"POSITION", positions}, {"NORMAL", normals}}}, {"indices", indices}}}}});
    gltf.Add("nodes", {{"name", "Tri"}, {"mesh", 0}, {"scale", {scaleX, 1.0, 1.0}}});
    gltf.Write(dir, name);
}

// boneCount must be at least 4, because vertex 0 names joints 0 to 3. The mesh and skin are
// referred to by index 0 before they are added, which glTF allows.
void WriteSkinnedModel(const std::filesystem::path& dir, const std::string& name, int boneCount, int primitives) {
    GltfWriter gltf;
    // The importer makes a bone only of a joint that weighs some vertex: vertex
    // i is weighted fully to joint i, except vertex 0, which four joints share.
    std::vector<glm::vec3> points;
    std::vector<glm::u16vec4> jointValues;
    std::vector<glm::vec4> weightValues;
    std::vector<std::uint32_t> triangles;
    // Rounds boneCount up to a multiple of three, so that whole triangles cover every joint: 4
    // bones give 6 / 3 * 3 = 6 vertices, 7 bones give 9.
    const int vertexCount = std::max(3, (boneCount + 2) / 3 * 3);
    for (int v = 0; v < vertexCount; ++v) {
        points.emplace_back(static_cast<float>(v % 3), static_cast<float>(v / 3), 0.0f);
        // Vertices beyond the last joint wrap round: with 4 bones, vertices 4 and 5 go to joints 0
        // and 1.
        const auto joint = static_cast<std::uint16_t>(v % boneCount);
        jointValues.emplace_back(joint, 0, 0, 0);
        weightValues.emplace_back(1.0f, 0.0f, 0.0f, 0.0f);
        triangles.push_back(static_cast<std::uint32_t>(v));
    }
    // Overwrites the single-joint entry made in the loop. Joint 0 keeps a share, so it still
    // weighs a vertex, and the four weights add up to 1.
    jointValues[0] = {0, 1, 2, 3};
    weightValues[0] = {0.4f, 0.3f, 0.2f, 0.1f};
    const int positions = gltf.Positions(points);
    const int indices = gltf.Indices(triangles);
    const int joints = gltf.Joints(jointValues);
    const int weights = gltf.Vec4(weightValues);
    std::vector<float> inverseBinds;
    json jointList = json::array();
    // Added first, so the mesh node is node 0 and the bones follow from node 1.
    gltf.Add("nodes", {{"name", "Body"}, {"mesh", 0}, {"skin", 0}});
    json armature = json::array();
    for (int b = 0; b < boneCount; ++b) {
        // The node index serves both the skin's joint list and the armature's children. JOINTS_0
        // values count positions in the joint list, not nodes: joint 0 is node 1 here.
        const int node =
            gltf.Add("nodes", {{"name", "bone" + std::to_string(b)}, {"translation", {0.0, 0.0, b * 1.0}}});
        jointList.push_back(node);
        armature.push_back(node);
        // Column-major, so the translation is in the last four numbers. It undoes the bone's own
        // offset: bone 2 stands at z = 2 and gets -2, which leaves vertices unmoved in the bind
        // pose.
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -static_cast<float>(b), 1};
        inverseBinds.insert(inverseBinds.end(), m, m + 16);
    }
    // Comes after the bones because it lists their node indices.
    gltf.Add("nodes", {{"name", "Armature"}, {"children", armature}});
    const int ibm = gltf.Matrices(inverseBinds);
    gltf.Add("skins", {{"joints", jointList}, {"inverseBindMatrices", ibm}});
    json list = json::array();
    for (int p = 0; p < primitives; ++p) {
        // Every primitive points at the same vertex and index data, so a higher count repeats the
        // drawing without storing more vertices.
        list.push_back({{"attributes", {{"POSITION", positions}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights}}},
                        {"indices", indices}});
    }
    gltf.Add("meshes", {{"name", "Skinned"}, {"primitives", list}});
    gltf.Write(dir, name);
}

void WriteAnimatedModel(const std::filesystem::path& dir, const std::string& name, const std::string& animationName) {
    GltfWriter gltf;
    const int positions = gltf.Positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    const int indices = gltf.Indices({0, 1, 2});
    gltf.Add("meshes", {{"primitives", {{{"attributes", {{"POSITION", positions}}}, {"indices", indices}}}}});
    // The sine and cosine of 45 degrees, half the angle of the 90-degree turn about Y that the
    // node's x, y, z, w quaternion holds.
    const float s = std::sqrt(0.5f);
    gltf.Add("nodes", {{"name", "Spinner"}, {"mesh", 0}, {"rotation", {0.0, s, 0.0, s}}});
    std::vector<float> translationTimes;
    std::vector<glm::vec3> translations;
    for (int k = 0; k < 30; ++k) {
        // Keys run from 0 s to 2.9 s while the rotation keys below stop at 0.9 s, so the two
        // channels differ in both length and key count.
        translationTimes.push_back(static_cast<float>(k) / 10.0f);
        translations.emplace_back(static_cast<float>(k), 0.0f, 0.0f);
    }
    std::vector<float> rotationTimes;
    std::vector<glm::vec4> rotations;
    for (int k = 0; k < 10; ++k) {
        rotationTimes.push_back(static_cast<float>(k) / 10.0f);
        // A quaternion holds half the angle, so key k turns by k * 0.1 radians about Y: key 9 is
        // 0.9. Key 0 is no turn at all, unlike the node's bind rotation.
        const float half = static_cast<float>(k) * 0.05f;
        rotations.emplace_back(0.0f, std::sin(half), 0.0f, std::cos(half));  // x, y, z, w
    }
    const int tIn = gltf.Scalars(translationTimes);
    const int tOut = gltf.Vec3(translations);
    const int rIn = gltf.Scalars(rotationTimes);
    const int rOut = gltf.Vec4(rotations);
    // Each channel picks its sampler by position in the list above it. No interpolation is named,
    // which in glTF means linear.
    json animation = {
        {"samplers", {{{"input", tIn}, {"output", tOut}}, {{"input", rIn}, {"output", rOut}}}},
        {"channels",
         {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}},
          {{"sampler", 1}, {"target", {{"node", 0}, {"path", "rotation"}}}}}},
    };
    // An unnamed animation has no name key at all.
    if (!animationName.empty()) {
        animation["name"] = animationName;
    }
    gltf.Add("animations", animation);
    gltf.Write(dir, name);
}

// cells must be at least 1, since the step divides by it.
void WriteGridModel(const std::filesystem::path& dir, const std::string& name, int cells) {
    GltfWriter gltf;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uvs;
    const float step = 1.0f / static_cast<float>(cells);
    // Runs to cells inclusive because a side has one more vertex than cells: 2 cells give 3 * 3 =
    // 9 vertices.
    for (int z = 0; z <= cells; ++z) {
        for (int x = 0; x <= cells; ++x) {
            // A gentle wave keeps neighbouring vertices distinct.
            const float fx = static_cast<float>(x) * step;
            const float fz = static_cast<float>(z) * step;
            positions.emplace_back(fx, 0.05f * std::sin(fx * 20.0f) * std::cos(fz * 20.0f), fz);
            normals.emplace_back(0.0f, 1.0f, 0.0f);
            uvs.emplace_back(fx, fz);
        }
    }
    std::vector<std::uint32_t> indices;
    const auto row = static_cast<std::uint32_t>(cells + 1);
    for (std::uint32_t z = 0; z < static_cast<std::uint32_t>(cells); ++z) {
        for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(cells); ++x) {
            const std::uint32_t i = z * row + x;
            // Two triangles per cell, wound counter-clockwise seen from +y to match the normals.
            // With 2 cells a row has 3 vertices, so the cell at x = 1, z = 1 starts at 4 and gives
            // 4, 7, 5 and 5, 7, 8.
            indices.insert(indices.end(), {i, i + row, i + 1, i + 1, i + row, i + row + 1});
        }
    }
    const int p = gltf.Positions(positions);
    const int n = gltf.Vec3(normals);
    const int t = gltf.Vec2(uvs);
    const int idx = gltf.Indices(indices);
    gltf.Add("materials", {{"pbrMetallicRoughness", {{"baseColorFactor", {0.8, 0.8, 0.8, 1.0}}}}});
    gltf.Add("meshes",
             {{"primitives", {{{"attributes", {{"POSITION", p}, {"NORMAL", n}, {"TEXCOORD_0", t}}}, {"indices", idx},
                               {"material", 0}}}}});
    gltf.Add("nodes", {{"name", "Grid"}, {"mesh", 0}});
    gltf.Write(dir, name);
}

}  // namespace kavo::test
