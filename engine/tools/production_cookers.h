#pragma once

#include <cstdint>
#include <string>

namespace kavo::tools {

/// Texture formats this build can cook (CookTextureFormat bits): ASTC KTX2
/// only. BC7 DDS needs DirectXTex and the ETC2 KTX2 sibling needs Basis
/// Universal, neither of which this build has.
inline constexpr std::uint32_t kAvailableCookTextureFormats = 2;

/// "BC7 DDS", "ASTC KTX2" and "ETC2 KTX2" for the set bits, in that order and
/// joined by ","; "verbatim copy only" for none.
[[nodiscard]] std::string DescribeCookTextureFormats(std::uint32_t mask);

/// Binds the texture cooker to ".png", ".jpg", ".tga" and ".bmp" and the
/// model cooker to ".gltf", ".glb", ".fbx" and ".obj" in the global importer
/// registry, warns about asked-for formats this build cannot make, and logs
/// the effective set. Only the first call in a process does anything.
void RegisterProductionCookers();

}  // namespace kavo::tools
