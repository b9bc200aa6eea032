#pragma once

#include <string>
#include <vector>

namespace kavo::diagnostics {

/// One part of a multipart/form-data body.
struct MultipartItem {
    std::string name;
    std::string content;
    std::string filename;     // empty: no file name in the part's header
    std::string contentType;  // empty: no Content-Type line
};

/// The parts of one crash upload: "dump" (the report's ".dmp",
/// application/octet-stream) always, then "metadata" (its ".json",
/// application/json) only when `metadata` is not empty. The file names are
/// the report name with its double quotes and control bytes written as
/// "%XX", so they fit between the quotes of the part's header.
[[nodiscard]] std::vector<MultipartItem> BuildCrashUploadItems(const std::string& reportName, std::string dump,
                                                               std::string metadata);

}  // namespace kavo::diagnostics
