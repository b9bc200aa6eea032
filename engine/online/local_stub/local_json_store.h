#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/files/store_file_lock.h"

namespace kavo::online {

/// The file rules every local online service shares: one JSON object per
/// file holding "type", "version" 1 and the service's keys, written whole
/// with sorted keys and two-space indentation, and read back leniently.
/// One store per service; it carries the service's class name (the prefix of
/// its log lines, category "Core") and its type string.
///
/// Several processes may use one data folder at once (two windows of the
/// game, a server and a tool), so a service's memory is only a copy of its
/// file: `Refresh` reads the file again when another process replaced it,
/// and `Update` runs each change as one read-modify-write under a lock on
/// "<file>.lock", reading the file first when anything wrote it since, so a
/// change accepted by one process is never overwritten by another's older copy.
class LocalJsonStore {
public:
    /// How long a change waits for another process's change of the same file.
    static constexpr std::chrono::milliseconds kLockWait{5000};
    /// Waits up to kLockWait for the lock at `lockPath`, but no longer once
    /// shutdown has asked online requests to stop.
    [[nodiscard]] static core::StoreFileLock AcquireLock(const std::string& lockPath);
    /// The largest file a load reads; a save that would write more is refused.
    static constexpr std::uint64_t kMaxFileBytes = 64ull * 1024 * 1024;

    LocalJsonStore(std::string className, std::string type);

    /// How a load ended.
    enum class LoadResult {
        Missing,      // no readable regular file: nothing changed, nothing logged
        Ignored,      // not an object of this type: nothing read, nothing logged
        Loaded,       // `read` ran to its end
        ParseFailed,  // one warning logged; what `read` took before the fault stays
        Foreign,      // its "uid" names another user: nothing read, one warning logged
    };

    /// How a service's memory maps to its file, for `Refresh` and `Update`.
    struct Binding {
        std::string_view loadOperation;                   // names the load in its warning
        std::function<void()> reset;                      // back to the state of no file
        std::function<void(const nlohmann::json&)> read;  // as `Load`'s `read`
        std::function<nlohmann::json()> write;            // the service's keys, whole
        bool shared = false;                              // the file holds every user's data
        std::string owner;  // the uid a per-user file must hold when it holds one; empty: any
    };

    /// Reads the file at `path` and, when its root is an object of this
    /// store's type, hands the root to `read`, which may throw on a key of
    /// the wrong JSON type. `operation` names the caller in the warning
    /// ("LoadFromDisk" or "EnsureLoaded"). A link is not followed: it reads
    /// as no file. A file that failed is moved aside to `path` + ".corrupt"
    /// (".corrupt.1", ".corrupt.2", ... when that name is taken) before the
    /// next save to it, so that save never destroys data it could not read.
    /// A file whose string "uid" is not `owner` (when `owner` is not empty)
    /// is refused as Foreign and, like a file that failed, moved aside
    /// before the next save: two uids never share what one of them stored.
    LoadResult Load(const std::string& path, std::string_view operation,
                    const std::function<void(const nlohmann::json&)>& read, std::string_view owner = {});

    /// Resets and reads the state from `path` when it was read from another
    /// path last, or the file was replaced, changed or removed since this
    /// store read or wrote it. Takes no lock: every write replaces the file
    /// whole, so a read sees one version.
    void Refresh(const std::string& path, const Binding& binding);

    /// Forgets which file the state came from: the next `Refresh` reads.
    void Forget();

    /// One change of the file at `path` that no other process's change
    /// interleaves with: creates the folder, takes the lock (waiting up to
    /// `kLockWait`), refreshes the state, runs `change`, and when it answers
    /// true saves `binding.write()`. False, logged, when the folder, the lock
    /// or the save failed; a failed save reads the file back, so memory never
    /// keeps a change that is not on disk. True when `change` answered false.
    [[nodiscard]] bool Update(const std::string& path, const Binding& binding, const std::function<bool()>& change);

    /// Writes `keys` plus "type" and "version" as the whole file, through a
    /// temporary file renamed into place, readable by its owner only (0600). `shared` picks the mkdir message of
    /// files holding every user's data. False (logged) on failure, and when
    /// the text would be larger than a load reads (nothing is then written).
    /// Files other processes share are written through `Update`.
    [[nodiscard]] bool Save(const std::string& path, nlohmann::json keys, bool shared);

    /// The text a save writes for `keys`; exposed for callers that write by
    /// other means.
    [[nodiscard]] std::string Serialize(nlohmann::json keys) const;

    /// Creates the parent folder of `path` (new folders 0700: one user's
    /// data), logging the save's mkdir error.
    [[nodiscard]] bool CreateParent(const std::string& path, bool shared);

    /// Why the last failed `Update` or `Save` failed, as a reply names it:
    /// "the store is locked by another process (waited 5.0 s)", "disk full",
    /// "read-only file system", ...; empty after a success.
    [[nodiscard]] const std::string& LastFailure() const { return m_lastFailure; }

private:
    /// What identifies one version of a file on disk.
    struct FileStamp {
        bool exists = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::int64_t modifiedNs = 0;
        std::int64_t changedNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    /// The file the state was read from or written to last.
    struct Mark {
        std::string path;
        FileStamp stamp;
        std::optional<std::uint64_t> writeCount;  // known only when read under the lock
    };

    [[nodiscard]] static FileStamp StampOf(const std::string& path);
    void Reload(const std::string& path, const Binding& binding, std::optional<std::uint64_t> writeCount);
    [[nodiscard]] bool MoveAsideIfUnreadable(const std::string& path);

    std::string m_className;
    std::string m_type;
    std::set<std::string> m_unreadable;  // paths whose last load failed
    std::string m_lastFailure;
    std::optional<Mark> m_mark;
};

}  // namespace kavo::online
