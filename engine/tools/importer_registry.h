#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/tools/asset_type.h"

namespace kavo::tools {

/// Imports one source file; the destination is where the cooked file is
/// expected (an importer may add its own suffixes). True when it produced output.
using ImporterFn = std::function<bool(std::string_view source, std::string_view destination)>;

/// Extension (with its dot, case-sensitive) or "*" for the default, to importer.
class ImporterRegistry {
public:
    /// The process-wide registry that the production cookers fill.
    static ImporterRegistry& Global();

    /// Stores (or replaces) the importer for the key.
    void Register(std::string_view key, ImporterFn importer);

    /// The importer under exactly this key, or null.
    [[nodiscard]] const ImporterFn* Find(std::string_view key) const;

private:
    std::unordered_map<std::string, ImporterFn> m_importers;
};

/// Registers an importer in the global registry and logs it.
void RegisterGlobalImporter(std::string_view extension, ImporterFn importer);

/// A fresh registry whose default ("*") and source-format keys all copy.
[[nodiscard]] ImporterRegistry MakeDefaultImporterRegistry();

/// Imports one file: the global registry's importer for the extension first,
/// then the default registry's (falling back to its "*").
[[nodiscard]] bool ImportAsset(const ImporterRegistry& defaults, std::string_view source, std::string_view destination,
                               AssetType type);

/// Called by an importer that refuses its input (rather than failing on it)
/// just before it returns false: the cook then counts the file as refused,
/// with this reason, instead of failed.
void RefuseImport(std::string reason);

/// The reason the last import on this thread was refused, once; nothing
/// when it was not.
[[nodiscard]] std::optional<std::string> TakeImportRefusal();

/// Copies the file unchanged, streamed in chunks.
[[nodiscard]] bool CopyImporter(std::string_view source, std::string_view destination);

}  // namespace kavo::tools
