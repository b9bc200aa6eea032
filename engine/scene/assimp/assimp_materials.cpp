/*
 * Copies the material properties the engine uses out of an assimp material, one lookup at a time.
 * A failed lookup is not an error: the field keeps the default that ModelMaterial gives it, and a
 * missing texture gives an empty path.
 */
#include "engine/scene/assimp/assimp_materials.h"

#include <string>

#include <assimp/material.h>

#include "engine/scene/texture_path.h"

namespace kavo::scene {
namespace {

// Reads only the first texture of the given type.
std::string TexturePath(const aiMaterial& material, aiTextureType type, std::string_view directory) {
    aiString path;
    if (aiGetMaterialTexture(&material, type, 0, &path) != aiReturn_SUCCESS) {
        return {};
    }
    return ResolveTexturePath(directory, std::string_view(path.C_Str(), path.length));
}

}  // namespace

ModelMaterial ConvertMaterial(const aiMaterial& material, std::string_view modelDirectory) {
    ModelMaterial out;
    aiString name;
    if (aiGetMaterialString(&material, AI_MATKEY_NAME, &name) == aiReturn_SUCCESS) {
        out.name.assign(name.C_Str(), name.length);
    }
    aiColor4D colour;
    // The diffuse colour is asked for only when the base colour lookup fails.
    if (aiGetMaterialColor(&material, AI_MATKEY_BASE_COLOR, &colour) == aiReturn_SUCCESS ||
        aiGetMaterialColor(&material, AI_MATKEY_COLOR_DIFFUSE, &colour) == aiReturn_SUCCESS) {
        out.baseColor = {colour.r, colour.g, colour.b, colour.a};
    }
    ai_real value = 0;
    unsigned int count = 1;
    if (aiGetMaterialFloatArray(&material, AI_MATKEY_METALLIC_FACTOR, &value, &count) == aiReturn_SUCCESS) {
        out.metallic = static_cast<float>(value);
    }
    // The count is both input and output: it passes in the room in value and comes back as the
    // number of floats read, so it is set again before the second call.
    count = 1;
    if (aiGetMaterialFloatArray(&material, AI_MATKEY_ROUGHNESS_FACTOR, &value, &count) == aiReturn_SUCCESS) {
        out.roughness = static_cast<float>(value);
    }
    // Picks one type by its texture count, so a diffuse texture is ignored once a base-colour
    // texture exists.
    const aiTextureType baseType =
        aiGetMaterialTextureCount(&material, aiTextureType_BASE_COLOR) > 0 ? aiTextureType_BASE_COLOR
                                                                            : aiTextureType_DIFFUSE;
    out.baseColorTexture = TexturePath(material, baseType, modelDirectory);
    out.normalTexture = TexturePath(material, aiTextureType_NORMALS, modelDirectory);
    out.metallicTexture = TexturePath(material, aiTextureType_METALNESS, modelDirectory);
    return out;
}

}  // namespace kavo::scene
