#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/files/delta_overlay.h"
#include "engine/core/files/pak_reader.h"
#include "engine/core/files/vfs_path_source.h"

namespace kavo::core {

/// The process-wide virtual file system: every content read goes through it.
/// A path is looked up in the delta overlay (newest first; a "removed" entry
/// hides the file everywhere), then in the mounted paks (highest priority
/// first), then as a loose file. Reads may run on several threads at once as
/// long as nothing mounts meanwhile; mounting runs on the main thread.
class VFS {
public:
    /// A mounted pak.
    struct PakMount {
        PakReader reader;
        std::int32_t priority = 0;
        std::string pakPath;
    };

    /// The process-wide instance, created on first use.
    [[nodiscard]] static VFS& Get();

    /// Opens the pak and adds it with priority 0 (after earlier paks of equal
    /// priority). False when the reader cannot open it.
    [[nodiscard]] bool MountPak(std::string_view path);

    /// The whole file, or nothing when it is not found or cannot be read.
    /// Backslashes are read as '/'. A file larger than `maxBytes`, and a loose
    /// path that is not a regular file (a pipe, a device), are refused with a
    /// warning before anything is read; with `refusal` given, the reason
    /// ("<n> bytes, more than the <max> allowed", "not a regular file") is
    /// written there instead, for the caller's own line.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> ReadFile(std::string_view path,
                                                                    VfsPathSource source = VfsPathSource::Content,
                                                                    std::uint64_t maxBytes = ~std::uint64_t{0},
                                                                    std::string* refusal = nullptr) const;
    /// True when the overlay, a mounted pak or a loose regular file has it.
    [[nodiscard]] bool Exists(std::string_view path, VfsPathSource source = VfsPathSource::Content) const;

    /// True when a read of the path from this source would be attempted;
    /// otherwise logs the same refusal a read logs and returns false.
    [[nodiscard]] bool AcceptsPath(std::string_view path, VfsPathSource source = VfsPathSource::Content) const {
        return Key(path, source).has_value();
    }

    /// The overlay the DLC mount manager drives.
    [[nodiscard]] DeltaOverlay* GetDeltaOverlay() { return &m_overlay; }
    [[nodiscard]] const std::vector<PakMount>& MountedPaks() const { return m_paks; }

    /// Loose files are looked up under this directory; empty (the default)
    /// means relative to the working directory.
    void SetRootDirectory(std::string root) { m_root = std::move(root); }
    [[nodiscard]] const std::string& RootDirectory() const { return m_root; }

    /// The folder of the open project when it was opened from a loose file,
    /// as an absolute path; empty (the default) for none. A content path is
    /// then looked up from the project's folder before the root, so a
    /// project opens the same from any working folder: "Data/arena.json"
    /// is read from "<project>/Data/arena.json", and a path that begins with
    /// the project folder's own last folders ("projects/Showcase/Scenes/a"
    /// for ".../projects/Showcase") from the folder above them.
    void SetProjectDirectory(std::string directory) { m_project = std::move(directory); }
    [[nodiscard]] const std::string& ProjectDirectory() const { return m_project; }
    /// Where a content key is looked up in the project folder; empty when no
    /// project folder is set.
    [[nodiscard]] std::string ProjectPath(std::string_view key) const;

private:
    // Normalised key, or nothing when a content path is refused.
    [[nodiscard]] std::optional<std::string> Key(std::string_view path, VfsPathSource source) const;
    [[nodiscard]] std::string LoosePath(const std::string& key) const;

    std::vector<PakMount> m_paks;  // highest priority first
    std::string m_root;
    std::string m_project;
    DeltaOverlay m_overlay;
};

}  // namespace kavo::core
