#include "engine/online/local_stub/local_json_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "engine/core/files/store_file_lock.h"
#include "engine/core/log.h"
#include "engine/online/online_stop.h"
#include "engine/core/platform/platform_file.h"
#include "engine/online/private/json_text.h"

namespace kavo::online {
namespace {

using core::StoreFileLock;

// How many numbered copies of unreadable files one store file may collect;
// past that the save is refused rather than replacing one of them.
constexpr int kMaxAsideCopies = 1000;

}  // namespace

LocalJsonStore::LocalJsonStore(std::string className, std::string type)
    : m_className(std::move(className)), m_type(std::move(type)) {}

LocalJsonStore::LoadResult LocalJsonStore::Load(const std::string& path, std::string_view operation,
                                                const std::function<void(const nlohmann::json&)>& read,
                                                std::string_view owner) {
    // A link planted in place of the file is not followed out of the folder.
    const pal::BoundedRead file = pal::ReadFileBounded(path, kMaxFileBytes, true);
    if (file.status == pal::ReadStatus::TooLarge) {
        // Unread data must not be overwritten by the next save either.
        core::Log(core::LogLevel::Warning, "Core", "{}::{}: parse '{}' failed: {}", m_className, operation, path,
                  file.Reason(kMaxFileBytes));
        m_unreadable.insert(path);
        return LoadResult::ParseFailed;
    }
    if (!file.Ok()) {
        m_unreadable.erase(path);
        return LoadResult::Missing;
    }
    try {
        // A hand-made file of nested brackets would become gigabytes of
        // values; no file a service writes comes near the bound.
        if (JsonNestsDeeperThan(file.bytes, kMaxJsonDepth)) {
            throw std::runtime_error("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        }
        // One value from the start; text after it is ignored.
        nlohmann::json root;
        std::istringstream stream(file.bytes);
        stream >> root;
        m_unreadable.erase(path);
        const auto type = root.is_object() ? root.find("type") : root.end();
        if (!root.is_object() || type == root.end() || !type->is_string() || type->get_ref<const std::string&>() != m_type) {
            return LoadResult::Ignored;
        }
        // Names from an older, lossy file-name rule (or a file copied across)
        // can put one user's file where another's belongs.
        const auto uid = root.find("uid");
        if (!owner.empty() && uid != root.end() && uid->is_string() && uid->get_ref<const std::string&>() != owner) {
            core::Log(core::LogLevel::Warning, "Core", "{}::{}: '{}' holds the data of another user; not read",
                      m_className, operation, path);
            m_unreadable.insert(path);
            return LoadResult::Foreign;
        }
        read(root);
    } catch (const std::exception& error) {
        core::Log(core::LogLevel::Warning, "Core", "{}::{}: parse '{}' failed: {}", m_className, operation, path,
                  error.what());
        m_unreadable.insert(path);
        return LoadResult::ParseFailed;
    }
    return LoadResult::Loaded;
}

LocalJsonStore::FileStamp LocalJsonStore::StampOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return {};
    }
    return FileStamp{true,
                     static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::uint64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                     static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

void LocalJsonStore::Reload(const std::string& path, const Binding& binding, std::optional<std::uint64_t> writeCount) {
    // Stamped before reading: a replacement during the read leaves a stamp
    // that no longer matches, so the next call reads again.
    const FileStamp stamp = StampOf(path);
    binding.reset();
    (void)Load(path, binding.loadOperation, binding.read, binding.owner);
    m_mark = Mark{path, stamp, writeCount};
}

void LocalJsonStore::Refresh(const std::string& path, const Binding& binding) {
    if (!m_mark || m_mark->path != path || m_mark->stamp != StampOf(path)) {
        Reload(path, binding, std::nullopt);
    }
}

StoreFileLock LocalJsonStore::AcquireLock(const std::string& lockPath) {
    return StoreFileLock::Acquire(lockPath, kLockWait, &OnlineStopFlag());
}

void LocalJsonStore::Forget() {
    m_mark.reset();
}

bool LocalJsonStore::Update(const std::string& path, const Binding& binding, const std::function<bool()>& change) {
    if (!CreateParent(path, binding.shared)) {
        return false;
    }
    const std::string lockPath = path + ".lock";
    StoreFileLock lock = AcquireLock(lockPath);
    if (!lock.Held()) {
        core::Log(core::LogLevel::Error, "Core", "{}::SaveToDisk: could not lock '{}': {}", m_className, lockPath,
                  lock.Reason());
        m_lastFailure = lock.Cause();
        return false;
    }
    // Only a count read under the lock proves that no change came between:
    // a file's inode and times can repeat.
    const std::uint64_t count = lock.WriteCount();
    if (!m_mark || m_mark->path != path || m_mark->writeCount != count || m_mark->stamp != StampOf(path)) {
        Reload(path, binding, count);
    }
    if (!change()) {
        return true;
    }
    if (!Save(path, binding.write(), binding.shared)) {
        // Memory never keeps a change that is not on disk.
        Reload(path, binding, count);
        return false;
    }
    m_mark = Mark{path, StampOf(path), lock.RaiseWriteCount()};
    m_lastFailure.clear();
    return true;
}

std::string LocalJsonStore::Serialize(nlohmann::json keys) const {
    keys["type"] = m_type;
    keys["version"] = 1;
    // Bytes that are not UTF-8 are replaced rather than failing the save.
    return keys.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool LocalJsonStore::CreateParent(const std::string& path, bool shared) {
    const std::string parent = std::filesystem::path(path).parent_path().string();
    if (pal::CreateOwnerOnlyDirectories(parent)) {
        return true;
    }
    const int error = errno;
    m_lastFailure = pal::FileErrorCause(error);
    if (shared) {
        core::Log(core::LogLevel::Error, "Core", "{}::SaveToDisk: mkdir failed: {}", m_className, std::strerror(error));
    } else {
        core::Log(core::LogLevel::Error, "Core", "{}::SaveToDisk: mkdir failed for '{}': {}", m_className, path,
                  std::strerror(error));
    }
    return false;
}

bool LocalJsonStore::MoveAsideIfUnreadable(const std::string& path) {
    if (!m_unreadable.contains(path)) {
        return true;
    }
    // Each unreadable version gets its own name: an earlier copy may be the
    // one a user wants back.
    for (int n = 0; n < kMaxAsideCopies; ++n) {
        const std::string aside = path + ".corrupt" + (n == 0 ? std::string() : "." + std::to_string(n));
        struct stat info {};
        if (::lstat(aside.c_str(), &info) == 0) {
            continue;
        }
        if (::rename(path.c_str(), aside.c_str()) != 0) {
            core::Log(core::LogLevel::Warning, "Core",
                      "{}::SaveToDisk: could not move unreadable '{}' aside to '{}': {}", m_className, path, aside,
                      std::strerror(errno));
            return false;
        }
        m_unreadable.erase(path);
        core::Log(core::LogLevel::Warning, "Core", "{}::SaveToDisk: moved unreadable '{}' aside to '{}'", m_className,
                  path, aside);
        return true;
    }
    core::Log(core::LogLevel::Warning, "Core",
              "{}::SaveToDisk: could not move unreadable '{}' aside: {} earlier copies are in the way", m_className,
              path, kMaxAsideCopies);
    return false;
}

bool LocalJsonStore::Save(const std::string& path, nlohmann::json keys, bool shared) {
    if (!CreateParent(path, shared)) {
        return false;
    }
    const std::string text = Serialize(std::move(keys));
    // A file its own load would refuse is never written: the next start
    // would move it aside and lose all of it.
    if (text.size() > kMaxFileBytes) {
        core::Log(core::LogLevel::Error, "Core",
                  "{}::SaveToDisk: refused to write '{}': {} bytes, more than the {} a load reads", m_className, path,
                  text.size(), kMaxFileBytes);
        m_lastFailure = "the store file would pass its " + std::to_string(kMaxFileBytes) + "-byte limit";
        return false;
    }
    if (!MoveAsideIfUnreadable(path)) {
        m_lastFailure = "an unreadable store file could not be moved aside";
        return false;
    }
    const pal::WriteResult written = pal::ReplaceFile(path, text, {.createParents = true, .ownerOnly = true});
    if (!written.Ok()) {
        m_lastFailure = written.status == pal::WriteStatus::NotRegular
                            ? std::string("the store file is not a regular file")
                            : pal::FileErrorCause(written.error);
        core::Log(core::LogLevel::Error, "Core", "{}::SaveToDisk: open '{}' failed", m_className, path);
        return false;
    }
    m_lastFailure.clear();
    return true;
}

}  // namespace kavo::online
