#pragma once

#include <string>
#include <string_view>

namespace kavo::scene {

/// The content path of a texture a model names. The texture is taken as it
/// is when absolute (a leading '/', a drive letter with a slash, a network
/// root), else appended to the model's directory with '/'. The result is
/// normalised ("." and "dir/.." removed, backslashes read as '/'); one the
/// file system would refuse as content (absolute, or still climbing out of
/// the content tree) gives the file system's refusal warning and an empty
/// path, so the material keeps no texture and nothing outside is ever read.
/// An empty texture gives an empty path.
[[nodiscard]] std::string ResolveTexturePath(std::string_view modelDirectory, std::string_view texture);

/// The form a cooked model stores a texture in: relative to the model's own
/// folder ("stone.png", "../Textures/stone.png"), the same way the model's
/// source file names it. `texture` is a path as `ResolveTexturePath` gives it
/// for the same `modelDirectory`. A cooked model then keeps its textures
/// wherever its folder lands: a cooked tree read loose, or a pak that stores
/// the project under its own path. An empty texture gives an empty path.
[[nodiscard]] std::string TextureReferenceFromModel(std::string_view modelDirectory, std::string_view texture);

struct ModelData;

/// Turns every texture path of the model's materials into the stored form of
/// `TextureReferenceFromModel` (before the model is cooked).
void MakeTextureReferencesModelRelative(ModelData& model, std::string_view modelDirectory);

/// Joins every stored texture reference of a cooked model with the folder the
/// model was read from, by `ResolveTexturePath`, so a cooked model names its
/// textures exactly as an import of its source would.
void ResolveCookedTextureReferences(ModelData& model, std::string_view modelDirectory);

}  // namespace kavo::scene
