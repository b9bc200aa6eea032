#include "engine/diagnostics/crash_upload_items.h"

namespace kavo::diagnostics {

std::vector<MultipartItem> BuildCrashUploadItems(const std::string& reportName, std::string dump,
                                                 std::string metadata) {
    std::vector<MultipartItem> items;
    items.push_back({"dump", std::move(dump), reportName + ".dmp", "application/octet-stream"});
    if (!metadata.empty()) {
        items.push_back({"metadata", std::move(metadata), reportName + ".json", "application/json"});
    }
    return items;
}

}  // namespace kavo::diagnostics
