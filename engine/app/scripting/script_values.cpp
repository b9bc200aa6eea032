#include "engine/app/scripting/script_values.h"

#include <nlohmann/json.hpp>

#include "engine/core/platform/platform_file.h"

namespace kavo::app {

namespace {

// The file's document: an object when the file holds one, else nothing.
// `unreadable` tells a file that is there but cannot be read apart from a
// missing one.
std::optional<nlohmann::json> ReadValues(const std::string& path, bool& unreadable) {
    // A link in place of the file is not followed: the folder is the engine's own.
    const pal::BoundedRead read = pal::ReadFileBounded(path, kMaxScriptValuesBytes, true);
    unreadable = !read.Ok() && read.status != pal::ReadStatus::Missing;
    if (!read.Ok()) {
        return std::nullopt;
    }
    nlohmann::json document = nlohmann::json::parse(read.bytes, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return std::nullopt;
    }
    return document;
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

SaveNumberResult SaveScriptNumber(const std::string& path, const std::string& key, double value) {
    bool unreadable = false;
    nlohmann::json document = ReadValues(path, unreadable).value_or(nlohmann::json::object());
    if (unreadable) {
        return SaveNumberResult::NotWritten;  // whatever stands there is kept, not replaced by one key
    }
    document[key] = value;
    // Bytes that are not UTF-8 in a key are written as U+FFFD rather than
    // failing the write.
    const std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    // A file the reader would refuse would lose every value in it.
    if (text.size() > kMaxScriptValuesBytes) {
        return SaveNumberResult::TooLarge;
    }
    // Replaced through a temporary file, so a crash mid-write keeps the old
    // values.
    return pal::ReplaceFile(path, text, {.createParents = true}).Ok() ? SaveNumberResult::Saved
                                                                      : SaveNumberResult::NotWritten;
}

std::optional<double> LoadScriptNumber(const std::string& path, const std::string& key) {
    bool unreadable = false;
    const std::optional<nlohmann::json> document = ReadValues(path, unreadable);
    if (!document) {
        return std::nullopt;
    }
    const auto member = document->find(key);
    if (member == document->end() || !member->is_number()) {
        return std::nullopt;
    }
    return member->get<double>();
}

}  // namespace kavo::app
