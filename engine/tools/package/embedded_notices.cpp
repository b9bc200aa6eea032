/*
 * Keeps the table of notice texts built into the program and writes such tables to a folder as
 * files. WriteEmbeddedNotices gets the table and its length from EmbeddedNoticeDocuments and
 * passes both to WriteNoticeDocuments, which works on whatever table it is given.
 */
#include "engine/tools/package/embedded_notices.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/tools/cook_output.h"
#include "engine/tools/package/verified_file_write.h"

namespace kavo::tools {

// Generated at build time from the two documents at the repository root.
extern const char kThirdPartyNoticesText[];
extern const std::size_t kThirdPartyNoticesTextSize;
extern const char kEngineLicenseText[];
extern const std::size_t kEngineLicenseTextSize;

const EmbeddedDocument* EmbeddedNoticeDocuments(std::size_t* count) {
    // Static, so the returned pointer stays valid after the call. Each view takes its length from
    // the size constant, not from a search for a closing zero.
    static const EmbeddedDocument documents[] = {
        {"THIRD_PARTY_NOTICES.md", std::string_view(kThirdPartyNoticesText, kThirdPartyNoticesTextSize)},
        {"KAVOENGINE_LICENSE.md", std::string_view(kEngineLicenseText, kEngineLicenseTextSize)},
    };
    *count = std::size(documents);
    return documents;
}

bool WriteNoticeDocuments(std::string_view directory, const EmbeddedDocument* documents, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name(documents[i].fileName);
        // Checked one document at a time: files written before an empty text or a failed write
        // stay in the folder.
        if (documents[i].text.empty()) {
            std::fprintf(stderr, "--package: embedded text for '%s' is empty (build problem)\n", name.c_str());
            return false;
        }
        const std::string path = (std::filesystem::path(std::string(directory)) / name).string();
        if (!WriteFileVerified(path, documents[i].text)) {
            std::fprintf(stderr, "--package: failed to write '%s': %s\n", path.c_str(), TakeCookedWriteProblem().c_str());
            return false;
        }
    }
    return true;
}

bool WriteEmbeddedNotices(std::string_view directory) {
    std::size_t count = 0;
    const EmbeddedDocument* documents = EmbeddedNoticeDocuments(&count);
    return WriteNoticeDocuments(directory, documents, count);
}

}  // namespace kavo::tools
