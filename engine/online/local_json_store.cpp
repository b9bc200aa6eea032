/*
 * Loads and saves one JSON object per file for the local services, tagging each with the store's
 * type so that a load can recognise its own files. Load and Save are linked by the set of
 * unreadable paths: a load that fails marks its path, a later successful load clears the mark, and
 * a save deals with a marked file before writing. Faults are reported through the log and the
 * return value, and exceptions from parsing or from the caller's reader do not leave Load.
 */
#include "engine/online/local_json_store.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "engine/core/log.h"
#include "engine/core/platform/platform_file.h"
#include "engine/online/private/json_text.h"

namespace kavo::online {
namespace {

// Far above any file a local service writes; a larger one is not read
// into memory at all.
constexpr std::uint64_t kMaxLocalFileBytes = 64ull * 1024 * 1024;

}  // namespace

// The class name appears only in log lines, while the type is written to files and compared on
// load, so changing it makes existing files be ignored.
LocalJsonStore::LocalJsonStore(std::string className, std::string type)
    : m_className(std::move(className)), m_type(std::move(type)) {}

LocalJsonStore::LoadResult LocalJsonStore::Load(const std::string& path, std::string_view operation,
                                                const std::function<void(const nlohmann::json&)>& read) {
    const pal::BoundedRead file = pal::ReadFileBounded(path, kMaxLocalFileBytes);
    if (file.status == pal::ReadStatus::TooLarge) {
        // Unread data must not be overwritten by the next save either.
        core::Log(core::LogLevel::Warning, "Core", "{}::{}: parse '{}' failed: {}", m_className, operation, path,
                  file.Reason(kMaxLocalFileBytes));
        m_unreadable.insert(path);
        return LoadResult::ParseFailed;
    }
    if (!file.Ok()) {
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
        // Malformed text throws here, and so does an empty file, which therefore counts as
        // ParseFailed and not as Missing.
        std::istringstream stream(file.bytes);
        stream >> root;
        // find runs only on an object; the test below checks is_object first, so the iterator is
        // not dereferenced for any other root.
        const auto type = root.is_object() ? root.find("type") : root.end();
        if (!root.is_object() || type == root.end() || !type->is_string() || type->get_ref<const std::string&>() != m_type) {
            return LoadResult::Ignored;
        }
        // Runs inside the try block, so a reader that throws on a bad key marks the file as
        // unreadable just as broken JSON does.
        read(root);
    } catch (const std::exception& error) {
        core::Log(core::LogLevel::Warning, "Core", "{}::{}: parse '{}' failed: {}", m_className, operation, path,
                  error.what());
        m_unreadable.insert(path);
        return LoadResult::ParseFailed;
    }
    // A file that has since been repaired must not be moved aside by the next save.
    m_unreadable.erase(path);
    return LoadResult::Loaded;
}

// Works on its own copy of `keys`. "type" and "version" are set last and so replace any members of
// those names that the service supplied.
std::string LocalJsonStore::Serialize(nlohmann::json keys) const {
    keys["type"] = m_type;
    keys["version"] = 1;
    // Bytes that are not UTF-8 are replaced rather than failing the save.
    return keys.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

void LocalJsonStore::MoveAsideIfUnreadable(const std::string& path) {
    // erase both tests and clears the mark, so a path that was not marked returns here untouched.
    if (m_unreadable.erase(path) == 0) {
        return;
    }
    const std::string aside = path + ".corrupt";
    std::error_code error;
    // The error_code overload reports a failure in `error` instead of throwing out of the save.
    std::filesystem::rename(path, aside, error);
    if (error) {
        core::Log(core::LogLevel::Warning, "Core", "{}::SaveToDisk: could not move unreadable '{}' aside to '{}': {}",
                  m_className, path, aside, error.message());
    } else {
        core::Log(core::LogLevel::Warning, "Core", "{}::SaveToDisk: moved unreadable '{}' aside to '{}'", m_className,
                  path, aside);
    }
}

bool LocalJsonStore::Save(const std::string& path, nlohmann::json keys, bool shared) {
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare file name such as "a.json" has no parent, so nothing is created and `error` stays
    // clear.
    if (!parent.empty()) {
        std::filesystem::create_directories(parent, error);
    }
    if (error) {
        if (shared) {
            core::Log(core::LogLevel::Error, "Core", "{}::SaveToDisk: mkdir failed: {}", m_className, error.message());
        } else {
            core::Log(core::LogLevel::Error, "Core", "{}::SaveToDisk: mkdir failed for '{}': {}", m_className, path,
                      error.message());
        }
        return false;
    }
    // Has to come before ReplaceFile, which puts the new text in the place of whatever is at
    // `path`; the old content is moved to `path` + ".corrupt".
    MoveAsideIfUnreadable(path);
    const std::string text = Serialize(std::move(keys));
    // Any failure of the replacement is logged with this one "open" message, whichever step it
    // came from.
    if (!pal::ReplaceFile(path, text, {.createParents = true}).Ok()) {
        core::Log(core::LogLevel::Error, "Core", "{}::SaveToDisk: open '{}' failed", m_className, path);
        return false;
    }
    return true;
}

}  // namespace kavo::online
