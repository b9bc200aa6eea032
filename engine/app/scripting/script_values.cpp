#include "engine/app/scripting/script_values.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/core/files/store_file_lock.h"
#include "engine/core/platform/platform_file.h"
#include "engine/core/platform/platform_path.h"

namespace kavo::app {

namespace {

// The parse stops here when the file nests deeper than the values file may.
struct TooDeep {};

// What a values file holds.
struct Values {
    pal::ReadStatus read = pal::ReadStatus::Missing;
    std::uint64_t size = 0;
    std::optional<nlohmann::json> document;  // the object, when the file is one
};

Values ReadValues(const std::string& path) {
    Values values;
    // A link in place of the file is not followed: the folder is the engine's own.
    const pal::BoundedRead read = pal::ReadFileBounded(path, kMaxScriptValuesBytes, true);
    values.read = read.status;
    values.size = read.size;
    if (!read.Ok()) {
        return values;
    }
    // The parser keeps its own stack of open values, but printing and
    // freeing a document recurse: the depth is bounded while parsing.
    const nlohmann::json::parser_callback_t depthLimit = [](int depth, nlohmann::json::parse_event_t event,
                                                             nlohmann::json&) {
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= kMaxScriptValuesDepth) {
            throw TooDeep{};
        }
        return true;
    };
    try {
        nlohmann::json document = nlohmann::json::parse(read.bytes, depthLimit, false);
        if (!document.is_discarded() && document.is_object()) {
            values.document = std::move(document);
        }
    } catch (const TooDeep&) {
    }
    return values;
}

// JSON text is UTF-8: the serialiser refuses anything else.
bool IsUtf8(const std::string& text) {
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

// Makes the missing folders of the path (each 0700: the values are the
// user's own); an existing folder is left as it is.
bool MakePrivateFolders(std::string_view folder, int& error) {
    if (folder.empty()) {
        return true;
    }
    struct stat info {};
    const std::string name(folder);
    if (::stat(name.c_str(), &info) == 0) {
        error = ENOTDIR;
        return S_ISDIR(info.st_mode);
    }
    if (!MakePrivateFolders(pal::ParentDirectory(folder), error)) {
        return false;
    }
    if (::mkdir(name.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errno;
        return false;
    }
    return true;
}

SaveNumberResult Refuse(SaveNumberResult result, std::string* why, std::string reason) {
    if (why != nullptr) {
        *why = std::move(reason);
    }
    return result;
}

}  // namespace

bool IsPlainFolderName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<std::string> MakeScriptValuesPath(const std::string& savedDir, bool projectOpen,
                                                const std::string& projectName) {
    std::string path = savedDir.empty() ? std::string("Saved") : savedDir;
    if (projectOpen) {
        if (!IsPlainFolderName(projectName)) {
            return std::nullopt;
        }
        path += "/" + projectName;
    }
    return path + "/script_values.json";
}

SaveNumberResult SaveScriptNumber(const std::string& path, const std::string& key, double value, std::string* why) {
    // A key alone past the file's cap can never be written: refused before the
    // lock, the read and a JSON dump of megabytes, which would spend a calling
    // script's whole time allowance on a loaded machine.
    if (key.size() > kMaxScriptValuesBytes) {
        return Refuse(SaveNumberResult::TooLarge, why,
                      "the saved numbers would pass " + std::to_string(kMaxScriptValuesBytes) + " bytes");
    }
    if (!IsUtf8(key)) {
        return Refuse(SaveNumberResult::BadKey, why, "the key is not UTF-8 text");
    }
    int error = 0;
    if (!MakePrivateFolders(pal::ParentDirectory(path), error)) {
        return Refuse(SaveNumberResult::NotWritten, why,
                      "its folder cannot be made (" + std::string(std::strerror(error)) + ")");
    }
    // Held from the read to the rename: another process's save waits rather
    // than writing back a file that lacks this value (or this one lacking its).
    const core::StoreFileLock lock = core::StoreFileLock::Acquire(path + ".lock", kScriptValuesLockWait);
    if (lock.GetStatus() == core::StoreFileLock::Status::TimedOut) {
        return Refuse(SaveNumberResult::LockBusy, why, "lock busy (" + lock.Reason() + ")");
    }
    if (!lock.Held()) {
        return Refuse(SaveNumberResult::NotWritten, why, "its lock file cannot be used (" + lock.Reason() + ")");
    }
    Values values = ReadValues(path);
    if (values.read != pal::ReadStatus::Ok && values.read != pal::ReadStatus::Missing) {
        // Whatever stands there is kept, not replaced by one key.
        pal::BoundedRead read;
        read.status = values.read;
        read.size = values.size;
        return Refuse(SaveNumberResult::NotWritten, why,
                      "the values file cannot be read (" + read.Reason(kMaxScriptValuesBytes) + ")");
    }
    // A file holding nothing at all has no value to lose.
    const bool empty = values.read == pal::ReadStatus::Missing || values.size == 0;
    if (!values.document && !empty) {
        return Refuse(SaveNumberResult::Unparsable, why,
                      "the values file is not a JSON object of at most " + std::to_string(kMaxScriptValuesDepth) +
                          " levels; it is kept as it is");
    }
    nlohmann::json document = std::move(values.document).value_or(nlohmann::json::object());
    document[key] = value;
    // Every key is UTF-8: the file's own passed the parser, the new one the check above.
    const std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
    // A file the reader would refuse would lose every value in it.
    if (text.size() > kMaxScriptValuesBytes) {
        return Refuse(SaveNumberResult::TooLarge, why,
                      "the saved numbers would pass " + std::to_string(kMaxScriptValuesBytes) + " bytes");
    }
    // Replaced through a temporary file, so a crash mid-write keeps the old
    // values.
    const pal::WriteResult written = pal::ReplaceFile(path, text, {.ownerOnly = true});
    if (!written.Ok()) {
        return Refuse(SaveNumberResult::NotWritten, why,
                      "the values file cannot be written (" + std::string(written.step) + ": " +
                          std::strerror(written.error) + ")");
    }
    return SaveNumberResult::Saved;
}

std::optional<double> LoadScriptNumber(const std::string& path, const std::string& key, std::string* why) {
    const Values values = ReadValues(path);
    if (!values.document) {
        // A file that is there but cannot be read is no "never saved": the
        // script hears why rather than taking its default for the value.
        if (why != nullptr && values.read != pal::ReadStatus::Missing) {
            if (values.read != pal::ReadStatus::Ok) {
                pal::BoundedRead read;
                read.status = values.read;
                read.size = values.size;
                *why = "the values file cannot be read (" + read.Reason(kMaxScriptValuesBytes) + ")";
            } else if (values.size != 0) {
                *why = "the values file is not a JSON object of at most " + std::to_string(kMaxScriptValuesDepth) +
                       " levels";
            }
        }
        return std::nullopt;
    }
    const auto member = values.document->find(key);
    if (member == values.document->end() || !member->is_number()) {
        return std::nullopt;
    }
    return member->get<double>();
}

}  // namespace kavo::app
