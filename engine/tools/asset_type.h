#pragma once

#include <cstdint>
#include <string_view>

namespace kavo::tools {

/// The engine asset kinds, labelled by their file extension. Source formats
/// (.png, .gltf, ...) are Unknown.
enum class AssetType : std::uint8_t {
    Unknown = 0,
    StaticMesh,
    Texture,
    Shader,
    Sound,
    AnimationClip,
    LuaScript,
    Scene,
    Material,
    Skeleton,
    Curve,
    DataTable,
    AIBlackboard,
    BehaviorTree,
    AnimationGraph,
    LevelSequence,
    UIWidget,
    SoundCue,
    SoundGraph,
    MaterialFunction,
    MaterialInstance,
    ParticleSystem,
    ParticleEmitter,
    ParticleModule,
    StringTable,
    PhysicalMaterial,
    Font,
    MediaClip,
    Lightmap,
};

/// The type whose extension ends the path (ASCII case ignored); Unknown when
/// none matches or the path has no dot.
[[nodiscard]] AssetType AssetTypeFromPath(std::string_view path);

/// The display name of a type ("Static Mesh", ...); "Unknown" for row 0 and
/// out-of-range values.
[[nodiscard]] std::string_view AssetTypeDisplayName(AssetType type);

}  // namespace kavo::tools
