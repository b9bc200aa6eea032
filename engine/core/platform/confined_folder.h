#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavo::pal {

/// How an operation on a confined folder ended. A failure names the path
/// that stopped it and why, for a one-line message.
struct ConfinedResult {
    bool ok = true;
    std::string reason;  // "'out/sub' is a link", "it is not a regular file", the system's words

    [[nodiscard]] explicit operator bool() const { return ok; }
};

/// A folder whose writes stay inside it: the content tools' output. Every
/// path below it is reached by opening folder after folder from the
/// folder's own handle with links refused, so a link planted anywhere in
/// the tree (a file, a folder, a parent of the target) is never written
/// through; it is reported, and the target outside stays untouched. Files
/// are written to a new, exclusively created temporary name beside the
/// target and renamed over it, so a reader or a second writer never sees a
/// half-written file. The folder's own path is taken as the caller names it
/// (links in it are the caller's choice); only what lies below is confined.
/// Relative paths use '/', and ".." or an absolute path is refused.
class ConfinedFolder {
public:
    /// Files are copied in chunks of this size: memory stays flat whatever
    /// the size of the file.
    static constexpr std::size_t kCopyChunkBytes = std::size_t{1} << 20;
    /// Deepest folder nesting a tree removal descends into.
    static constexpr int kMaxRemoveDepth = 256;

    ConfinedFolder() = default;
    ~ConfinedFolder();
    ConfinedFolder(ConfinedFolder&& other) noexcept;
    ConfinedFolder& operator=(ConfinedFolder&& other) noexcept;
    ConfinedFolder(const ConfinedFolder&) = delete;
    ConfinedFolder& operator=(const ConfinedFolder&) = delete;

    /// Creates the folder with its missing parents and opens it. Fails when
    /// something that is not a folder is in its place, or it cannot be made.
    [[nodiscard]] ConfinedResult Open(std::string_view path);
    [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }
    /// The folder's path as it was opened.
    [[nodiscard]] const std::string& Path() const { return m_path; }
    /// `Path()/relative`, for messages.
    [[nodiscard]] std::string Join(std::string_view relative) const;
    /// The part of `path` below this folder, compared as text after lexical
    /// normalisation; nothing when it does not lie strictly below.
    [[nodiscard]] std::optional<std::string> RelativeOf(std::string_view path) const;

    /// Creates the folders of `relative` that are missing.
    [[nodiscard]] ConfinedResult CreateFolders(std::string_view relative);
    /// Replaces the file (parents created) with the bytes; the new file gets
    /// exactly `mode`. A link or anything but a regular file in the target's
    /// place is refused and left as it is.
    [[nodiscard]] ConfinedResult Replace(std::string_view relative, std::string_view bytes, unsigned mode = 0644);
    /// As Replace, with the bytes of the regular file at `source` streamed in
    /// chunks; runs of zero bytes become holes, so a sparse file stays
    /// sparse. The mode is the source's when none is given. A stop request
    /// ends the copy (the target keeps its old content).
    [[nodiscard]] ConfinedResult Copy(std::string_view relative, std::string_view source,
                                      std::optional<unsigned> mode = std::nullopt);
    /// As Replace, with the file filled by `fill` through its open
    /// descriptor; `fill` returns false (with a reason) to abandon the write.
    using Fill = std::function<bool(int fd, std::string& reason)>;
    [[nodiscard]] ConfinedResult Publish(std::string_view relative, const Fill& fill, unsigned mode = 0644);
    /// Removes the regular file; a missing one is no error. A link or any
    /// other kind of entry is refused and kept.
    [[nodiscard]] ConfinedResult Remove(std::string_view relative);
    /// Removes the entry and, for a folder, everything below it. Links are
    /// removed as entries, never followed.
    [[nodiscard]] ConfinedResult RemoveTree(std::string_view relative);
    /// Takes this process's exclusive hold on the folder without waiting
    /// (an advisory lock on its handle, released when the folder is closed
    /// or the process ends): false when another process holds it.
    [[nodiscard]] bool TryHoldExclusively();

    /// True when a regular file (not a link) is at `relative`.
    [[nodiscard]] bool IsRegularFile(std::string_view relative) const;

private:
    // The descriptor of the folder holding the last part of `relative`
    // (creating folders on the way when asked), with that last part in
    // `leaf`; -1 with the reason on failure. A missing folder without
    // `create` gives -1 with `missing` set and no reason.
    int OpenParent(std::string_view relative, bool create, std::string& leaf, ConfinedResult& result,
                   bool* missing = nullptr) const;
    // Runs `remove` on the entry `relative` names (its folder's descriptor,
    // its last part, its file type), which returns false with errno set on
    // failure. An entry or folder that is not there is no failure.
    ConfinedResult RemoveEntry(std::string_view relative,
                               const std::function<bool(int parent, const std::string& leaf, unsigned mode,
                                                        ConfinedResult& result)>& remove);

    int m_fd = -1;
    std::string m_path;
};

}  // namespace kavo::pal
