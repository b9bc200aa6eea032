/*
 * Maps file paths to engine asset kinds and kinds to display names, both from one constant table.
 * A path goes in, the part from its last dot is compared with each row's extension, and the
 * matching row gives the type. The name lookup goes the other way and uses the enum value as the
 * row index, so the table's order is part of the contract.
 */
#include "engine/tools/asset_type.h"

#include <array>

namespace kavo::tools {
namespace {

struct AssetTypeRow {
    AssetType type;
    std::string_view extension;
    std::string_view displayName;
};

// Row i must describe the enumerator with value i, because AssetTypeDisplayName indexes by value:
// Texture is 2 and sits in row 2. A new kind goes at the same position in the enum and here, and
// the array size grows with it.
constexpr std::array<AssetTypeRow, 29> kAssetTypes{{
    {AssetType::Unknown, "", "Unknown"},
    {AssetType::StaticMesh, ".kavomesh", "Static Mesh"},
    {AssetType::Texture, ".kavotex", "Texture"},
    {AssetType::Shader, ".kavoshader", "Shader"},
    {AssetType::Sound, ".kavosnd", "Sound"},
    {AssetType::AnimationClip, ".kavoanim", "Animation Clip"},
    {AssetType::LuaScript, ".lua", "Lua Script"},
    {AssetType::Scene, ".kavoscene", "Scene"},
    {AssetType::Material, ".kavomat", "Material"},
    {AssetType::Skeleton, ".kavoskel", "Skeleton"},
    {AssetType::Curve, ".kavocurve", "Curve"},
    {AssetType::DataTable, ".kavotable", "Data Table"},
    {AssetType::AIBlackboard, ".kavobb", "AI Blackboard"},
    {AssetType::BehaviorTree, ".kavobt", "Behavior Tree"},
    {AssetType::AnimationGraph, ".kavoanimgraph", "Animation Graph"},
    {AssetType::LevelSequence, ".kavoseq", "Level Sequence"},
    {AssetType::UIWidget, ".kavowidget", "UI Widget"},
    {AssetType::SoundCue, ".kavocue", "Sound Cue"},
    {AssetType::SoundGraph, ".kavometa", "Sound Graph"},
    {AssetType::MaterialFunction, ".kavomatfn", "Material Function"},
    {AssetType::MaterialInstance, ".matinst", "Material Instance"},
    {AssetType::ParticleSystem, ".kavovfx", "Particle System"},
    {AssetType::ParticleEmitter, ".kavoemit", "Particle Emitter"},
    {AssetType::ParticleModule, ".kavomod", "Particle Module"},
    {AssetType::StringTable, ".kavostr", "String Table"},
    {AssetType::PhysicalMaterial, ".kavophysm", "Physical Material"},
    {AssetType::Font, ".kavofont", "Font"},
    {AssetType::MediaClip, ".kavomedia", "Media Clip"},
    {AssetType::Lightmap, ".kavolmap", "Lightmap"},
}};

// Bytes outside A-Z, UTF-8 sequences included, pass unchanged, so the result does not depend on
// the locale.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

AssetType AssetTypeFromPath(std::string_view path) {
    // The last dot decides: "rock.kavotex.bak" yields ".bak" and so Unknown, while "Rock.KAVOTEX"
    // yields Texture.
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) {
        return AssetType::Unknown;
    }
    const std::string_view tail = path.substr(dot);
    for (std::size_t i = 1; i < kAssetTypes.size(); ++i) {
        // The whole tail must match, so ".kavomatfn" is not taken for ".kavomat".
        if (EqualsIgnoreAsciiCase(tail, kAssetTypes[i].extension)) {
            return kAssetTypes[i].type;
        }
    }
    return AssetType::Unknown;
}

std::string_view AssetTypeDisplayName(AssetType type) {
    const auto index = static_cast<std::size_t>(type);
    return index < kAssetTypes.size() ? kAssetTypes[index].displayName : kAssetTypes[0].displayName;
}

}  // namespace kavo::tools
