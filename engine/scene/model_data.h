#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/rhi/mesh_data.h"

namespace kavo::scene {

/// Most bones a skeleton holds.
inline constexpr std::uint32_t kMaxBones = 256;

/// One mesh of a model, in the engine's vertex format.
struct ModelMesh {
    rhi::MeshData mesh;
    std::uint32_t materialIndex = 0;  // into ModelData::materials
    std::string name;
    bool skinned = false;  // driven by the skeleton
};

/// A PBR material description; texture paths are empty when absent.
struct ModelMaterial {
    std::string name;
    glm::vec4 baseColor{1.0f, 1.0f, 1.0f, 1.0f};  // RGBA factor
    float metallic = 0.0f;
    float roughness = 0.5f;
    std::string baseColorTexture;
    std::string normalTexture;
    std::string metallicTexture;
};

/// One bone, 108 bytes, byte for byte the cooked model file's bone record.
/// The transform is the bone's local bind pose.
struct Bone {
    char name[64] = {};        // NUL-terminated, at most 63 characters
    std::int32_t parent = -1;  // -1 for a root
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // stored x, y, z, w; GLM's constructor takes w first
    glm::vec3 scale{1.0f};
};

static_assert(sizeof(Bone) == 108);

/// Stores a bone name, cut to 63 bytes, NUL-terminated and NUL-padded.
inline void SetBoneName(Bone& bone, std::string_view name) {
    const std::size_t length = name.size() < sizeof(bone.name) - 1 ? name.size() : sizeof(bone.name) - 1;
    std::fill(std::begin(bone.name), std::end(bone.name), '\0');
    name.copy(bone.name, length);
}

static_assert(std::is_trivially_copyable_v<Bone>);
static_assert(offsetof(Bone, parent) == 64);
static_assert(offsetof(Bone, rotation) == 80);

/// A skeleton of up to 256 bones; only the first boneCount entries matter.
struct Skeleton {
    std::array<Bone, kMaxBones> bones{};
    std::array<glm::mat4, kMaxBones> inverseBind{};  // column-major, all zero by default
    std::uint32_t boneCount = 0;
};

static_assert(sizeof(glm::mat4) == 64);

/// One animation key, 44 bytes, byte for byte the file's key record.
struct Keyframe {
    float time = 0.0f;  // seconds
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // stored x, y, z, w
    glm::vec3 scale{1.0f};
};

static_assert(sizeof(Keyframe) == 44);
static_assert(std::is_trivially_copyable_v<Keyframe>);
static_assert(offsetof(Keyframe, rotation) == 16);

/// The keys of one animated bone.
struct AnimationChannel {
    std::int32_t boneIndex = 0;
    std::vector<Keyframe> keys;
};

/// An entry of a clip's second track list: a target and its raw 8-byte
/// items. Imports never fill it; cooked files carry it through unchanged.
struct ExtraTrack {
    std::uint32_t targetIndex = 0;
    std::vector<std::array<std::uint8_t, 8>> items;
};

/// One animation clip.
struct AnimationClip {
    std::string name;
    float duration = 0.0f;  // seconds
    std::vector<AnimationChannel> channels;
    std::vector<ExtraTrack> extraTracks;
};

/// One imported or cooked model: meshes, materials, skeleton and clips.
struct ModelData {
    std::vector<ModelMesh> meshes;  // in node order
    std::vector<ModelMaterial> materials;
    std::string name;     // the model path the data came from
    bool loaded = false;  // set only after a successful cooked read or import
    Skeleton skeleton;
    std::vector<AnimationClip> clips;
    bool hasSkeleton = false;
};

}  // namespace kavo::scene
