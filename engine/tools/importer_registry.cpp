/*
 * Picks an importer by the source path's extension and runs it, trying the process-wide registry
 * before the one the caller passes in. Importers report only true or false; one that refuses its
 * input also leaves a reason in a per-thread slot, to be taken after the import and before the
 * next one on that thread. No lock guards the registries, so registration must not overlap with
 * lookups on other threads.
 */
#include "engine/tools/importer_registry.h"

#include <utility>

#include "engine/core/log.h"
#include "engine/core/platform/platform_file.h"
#include "engine/tools/cook_output.h"

namespace kavo::tools {

using core::Log;
using core::LogLevel;

namespace {
// One slot per thread keeps imports running in parallel from overwriting each other's reasons.
thread_local std::optional<std::string> t_refusal;
}  // namespace

void RefuseImport(std::string reason) { t_refusal = std::move(reason); }

// The exchange empties the slot; moving from the optional alone would leave it engaged, and a
// second call would report a refusal again.
std::optional<std::string> TakeImportRefusal() { return std::exchange(t_refusal, std::nullopt); }

ImporterRegistry& ImporterRegistry::Global() {
    static ImporterRegistry registry;
    return registry;
}

void ImporterRegistry::Register(std::string_view key, ImporterFn importer) {
    // Replacing a key assigns into the existing entry, so a pointer Find returned earlier then
    // sees the new importer.
    m_importers[std::string(key)] = std::move(importer);
}

const ImporterFn* ImporterRegistry::Find(std::string_view key) const {
    const auto it = m_importers.find(std::string(key));
    return it == m_importers.end() ? nullptr : &it->second;
}

void RegisterGlobalImporter(std::string_view extension, ImporterFn importer) {
    ImporterRegistry::Global().Register(extension, std::move(importer));
    Log(LogLevel::Info, "Asset", "Registered global importer for extension '{}'", extension);
}

ImporterRegistry MakeDefaultImporterRegistry() {
    ImporterRegistry registry;
    for (const char* key : {"*", ".png", ".jpg", ".tga", ".bmp", ".obj", ".fbx", ".gltf", ".glb"}) {
        registry.Register(key, CopyImporter);
    }
    return registry;
}

bool ImportAsset(const ImporterRegistry& defaults, std::string_view source, std::string_view destination,
                 AssetType type) {
    Log(LogLevel::Info, "Asset", "Importing '{}' -> '{}' (type={})", source, destination, static_cast<unsigned>(type));
    // Drops a reason nobody took, so an earlier file's refusal is not reported for this one.
    t_refusal.reset();

    // The whole path is searched, so a dot in a directory name counts when the
    // file name itself has none.
    const std::size_t dot = source.rfind('.');
    // "pack.v1/readme" gives ".v1/readme"; a path without a dot gives an empty extension, which
    // normally ends at the "*" importer.
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : source.substr(dot);

    // An empty std::function would throw when called, so such an entry is passed over for the
    // defaults. A "*" key in the global registry is never consulted here.
    if (const ImporterFn* cooker = ImporterRegistry::Global().Find(extension); cooker != nullptr && *cooker) {
        const bool ok = (*cooker)(source, destination);
        if (!ok) {
            Log(LogLevel::Error, "Asset", "Import failed: '{}'", source);
        }
        return ok;
    }

    const ImporterFn* importer = defaults.Find(extension);
    if (importer == nullptr) {
        importer = defaults.Find("*");
    }
    if (importer != nullptr && *importer) {
        const bool ok = (*importer)(source, destination);
        if (ok) {
            Log(LogLevel::Info, "Asset", "Import succeeded: '{}'", source);
        } else {
            Log(LogLevel::Error, "Asset", "Import failed: '{}'", source);
        }
        return ok;
    }

    Log(LogLevel::Error, "Asset", "No importer found for extension '{}' and no default available", extension);
    return false;
}

bool CopyImporter(std::string_view source, std::string_view destination) {
    // A probe without reading (any non-empty file is "too large" for zero
    // bytes): the read failure keeps its own line.
    const pal::BoundedRead probe = pal::ReadFileBounded(source, 0);
    // An empty file reads as Ok and a non-empty one as TooLarge; both go on to the copy.
    if (!probe.Ok() && probe.status != pal::ReadStatus::TooLarge) {
        Log(LogLevel::Error, "Asset", "CopyImporter: failed to read '{}'", source);
        return false;
    }
    // Streamed: a file of any size costs one chunk of memory.
    if (!CopyCookedFile(source, destination)) {
        Log(LogLevel::Error, "Asset", "CopyImporter: failed to write '{}'", destination);
        return false;
    }
    Log(LogLevel::Info, "Asset", "CopyImporter: copied '{}' -> '{}'", source, destination);
    return true;
}

}  // namespace kavo::tools
