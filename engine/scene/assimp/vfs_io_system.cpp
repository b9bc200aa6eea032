/*
 * Answers Assimp's file requests from the engine's file system. Exists and Open first pass the
 * path to the scope and then use the admitted path it returns, not the requested one.
 */
#include "engine/scene/assimp/vfs_io_system.h"

#include <cstring>

#include "engine/core/files/vfs.h"
#include "engine/scene/assimp/vfs_io_stream.h"

namespace kavo::scene {

bool VfsIOSystem::Exists(const char* path) const {
    const std::optional<std::string> admitted = m_scope.Admit(path, true);
    return admitted && core::VFS::Get().Exists(*admitted, m_scope.Source());
}

Assimp::IOStream* VfsIOSystem::Open(const char* path, const char* mode) {
    // A null mode counts as reading.
    if (mode != nullptr && (std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr)) {
        return nullptr;
    }
    const std::optional<std::string> admitted = m_scope.Admit(path);
    if (!admitted) {
        return nullptr;
    }
    auto bytes = core::VFS::Get().ReadFile(*admitted, m_scope.Source());
    if (!bytes) {
        return nullptr;
    }
    // Allocated on the library's heap: the importer hands it back to Close.
    return new VfsIOStream(std::move(*bytes));
}

void VfsIOSystem::Close(Assimp::IOStream* stream) {
    // Pairs with the new in Open; deleting through the base type relies on its virtual destructor.
    delete stream;
}

}  // namespace kavo::scene
