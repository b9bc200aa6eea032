#pragma once

#include <string_view>

namespace kavo::tools {

/// One document compiled into the program that every package carries.
struct EmbeddedDocument {
    std::string_view fileName;
    std::string_view text;
};

/// THIRD_PARTY_NOTICES.md, then KAVOENGINE_LICENSE.md, as built in.
[[nodiscard]] const EmbeddedDocument* EmbeddedNoticeDocuments(std::size_t* count);

/// Writes the given documents into `directory`, in order, stopping at the
/// first failure with its message on standard error: an empty text is a
/// fault of the build, not of the user. True when all were written.
[[nodiscard]] bool WriteNoticeDocuments(std::string_view directory, const EmbeddedDocument* documents,
                                        std::size_t count);

/// The built-in documents into `directory` (see WriteNoticeDocuments).
[[nodiscard]] bool WriteEmbeddedNotices(std::string_view directory);

}  // namespace kavo::tools
