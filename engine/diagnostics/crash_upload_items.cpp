#include "engine/diagnostics/crash_upload_items.h"

#include <fmt/format.h>

namespace kavo::diagnostics {
namespace {

// The multipart writer puts a file name between double quotes as it is, so a
// report name is escaped as browsers escape form file names: the double quote,
// CR and LF (and every other control byte) become "%XX". A name planted in the
// dump folder can then neither end the quoted text nor add header lines.
std::string QuotableFileName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '"') {
            out += fmt::format("%{:02X}", byte);
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::vector<MultipartItem> BuildCrashUploadItems(const std::string& reportName, std::string dump,
                                                 std::string metadata) {
    const std::string stem = QuotableFileName(reportName);
    std::vector<MultipartItem> items;
    items.push_back({"dump", std::move(dump), stem + ".dmp", "application/octet-stream"});
    if (!metadata.empty()) {
        items.push_back({"metadata", std::move(metadata), stem + ".json", "application/json"});
    }
    return items;
}

}  // namespace kavo::diagnostics
