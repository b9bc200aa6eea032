// Mesh conversion rules that a file cannot reach through the importer's own
// post-processing (it already limits vertices to four weights): the bone
// weight slots, and the defaults of missing attributes.

#include "engine/scene/assimp/assimp_meshes.h"

#include <gtest/gtest.h>

#include <assimp/mesh.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace kavo::test {
namespace {

// A mesh of `vertices` vertices at the origin and no faces; owns its arrays.
std::unique_ptr<aiMesh> MakeMesh(unsigned vertices) {
    auto mesh = std::make_unique<aiMesh>();
    mesh->mNumVertices = vertices;
    mesh->mVertices = new aiVector3D[vertices];
    return mesh;
}

TEST(AssimpMeshes, FiveInfluencesKeepTheFirstFourInBoneOrder) {
    const std::unique_ptr<aiMesh> owner = MakeMesh(2);
    aiMesh& mesh = *owner;
    const char* names[] = {"a", "b", "c", "d", "e", "unmapped"};
    const float weights[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    mesh.mNumBones = 6;
    mesh.mBones = new aiBone*[6];
    for (unsigned b = 0; b < 6; ++b) {
        aiBone* bone = new aiBone();
        bone->mName = aiString(names[b]);
        // Every bone weighs vertex 0; bone "b" also names a vertex past the mesh.
        bone->mNumWeights = b == 1 ? 2 : 1;
        bone->mWeights = new aiVertexWeight[bone->mNumWeights];
        bone->mWeights[0] = aiVertexWeight(0, weights[b]);
        if (b == 1) {
            bone->mWeights[1] = aiVertexWeight(7, 1.0f);
        }
        mesh.mBones[b] = bone;
    }
    const scene::BoneMap bones = {{"a", 10}, {"b", 11}, {"c", 12}, {"d", 13}, {"e", 14}};
    rhi::MeshData out = scene::ConvertMesh(mesh);
    scene::ApplyBoneWeights(mesh, bones, out);
    EXPECT_EQ(out.vertices[0].boneIndices, glm::uvec4(10, 11, 12, 13));
    EXPECT_EQ(out.vertices[0].boneWeights, glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(out.vertices[1].boneWeights, glm::vec4(0.0f));
}

TEST(AssimpMeshes, MissingAttributesTakeTheirDefaultsAndOnlyTrianglesAreKept) {
    const std::unique_ptr<aiMesh> owner = MakeMesh(3);
    aiMesh& mesh = *owner;
    mesh.mTangents = new aiVector3D[3];  // tangents without bitangents do not count
    for (unsigned v = 0; v < 3; ++v) {
        mesh.mTangents[v] = aiVector3D(0, 0, 1);
    }
    // A line, a triangle, a point and a second triangle: appended as they
    // stand, the line and the point would shift every later triangle.
    const std::vector<std::vector<unsigned>> faces = {{2, 0}, {0, 1, 2}, {1}, {2, 1, 0}};
    mesh.mNumFaces = static_cast<unsigned>(faces.size());
    mesh.mFaces = new aiFace[faces.size()];
    for (std::size_t f = 0; f < faces.size(); ++f) {
        mesh.mFaces[f].mNumIndices = static_cast<unsigned>(faces[f].size());
        mesh.mFaces[f].mIndices = new unsigned[faces[f].size()];
        std::copy(faces[f].begin(), faces[f].end(), mesh.mFaces[f].mIndices);
    }
    std::size_t leftOut = 0;
    const rhi::MeshData out = scene::ConvertMesh(mesh, &leftOut);
    ASSERT_EQ(out.vertices.size(), 3u);
    for (const rhi::MeshVertex& v : out.vertices) {
        EXPECT_EQ(v.normal, glm::vec3(0, 1, 0));
        EXPECT_EQ(v.tangent, glm::vec3(1, 0, 0));
        EXPECT_EQ(v.texCoord, glm::vec2(0.0f));
        EXPECT_EQ(v.color, glm::vec4(1.0f));
        EXPECT_EQ(v.lightmapUV, glm::vec2(0.0f));
    }
    EXPECT_EQ(out.indices, (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 0}));
    EXPECT_EQ(leftOut, 2u);
}

}  // namespace
}  // namespace kavo::test
