#pragma once

#include <string>

#include "engine/core/files/vfs.h"

namespace kavo::test {

/// Points the process-wide file system's loose-file root at a directory for
/// the object's lifetime and restores the previous root after.
class ScopedVfsRoot {
public:
    explicit ScopedVfsRoot(std::string root) : m_previous(core::VFS::Get().RootDirectory()) {
        core::VFS::Get().SetRootDirectory(std::move(root));
    }
    ~ScopedVfsRoot() { core::VFS::Get().SetRootDirectory(m_previous); }
    ScopedVfsRoot(const ScopedVfsRoot&) = delete;
    ScopedVfsRoot& operator=(const ScopedVfsRoot&) = delete;

private:
    std::string m_previous;
};

}  // namespace kavo::test
