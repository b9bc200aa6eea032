#pragma once

#include <assimp/IOSystem.hpp>

#include "engine/scene/model_file_scope.h"

namespace kavo::scene {

/// The model importer's file access: every file it asks for (the model and
/// the buffers, images or materials the model names) is read whole through
/// the engine's virtual file system, so models load from paks and deltas as
/// well as from loose files, within what the model's file scope admits.
/// Read-only. Backslashes are read as '/'. The scope outlives this object.
class VfsIOSystem final : public Assimp::IOSystem {
public:
    explicit VfsIOSystem(const ModelFileScope& scope) : m_scope(scope) {}
    ~VfsIOSystem() override = default;

    bool Exists(const char* path) const override;
    char getOsSeparator() const override { return '/'; }
    /// Null for a write or append mode (without reading anything), for a file
    /// outside the scope and for a file the file system cannot read.
    Assimp::IOStream* Open(const char* path, const char* mode = "rb") override;
    void Close(Assimp::IOStream* stream) override;

private:
    const ModelFileScope& m_scope;
};

}  // namespace kavo::scene
