#include "engine/scene/assimp/vfs_io_system.h"

#include <cstring>

#include "engine/core/files/content_path.h"
#include "engine/core/files/vfs.h"
#include "engine/scene/assimp/vfs_io_stream.h"

namespace kavo::scene {

bool VfsIOSystem::Exists(const char* path) const {
    return core::VFS::Get().Exists(core::NormalizeVfsPath(path));
}

Assimp::IOStream* VfsIOSystem::Open(const char* path, const char* mode) {
    if (mode != nullptr && (std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr)) {
        return nullptr;
    }
    auto bytes = core::VFS::Get().ReadFile(core::NormalizeVfsPath(path));
    if (!bytes) {
        return nullptr;
    }
    // Allocated on the library's heap: the importer hands it back to Close.
    return new VfsIOStream(std::move(*bytes));
}

void VfsIOSystem::Close(Assimp::IOStream* stream) {
    delete stream;
}

}  // namespace kavo::scene
