/*
 * Keeps data tables in one map, filled from a folder of CSV files, single files or built-in text.
 * LoadDirectory hands each match to LoadFile, which parses into a local table and stores it only
 * on success, so a failed reload leaves the earlier table in place.
 */
#include "engine/core/data/data_table_registry.h"

#include <filesystem>
#include <system_error>

#include "engine/core/log.h"
#include "engine/core/platform/platform_file.h"
#include "engine/core/stop_request.h"

namespace kavo::core {

DataTableRegistry& DataTableRegistry::Get() {
    static DataTableRegistry registry;
    return registry;
}

int DataTableRegistry::LoadDirectory(std::string_view folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir(folder);
    if (!fs::is_directory(dir, ec)) {
        return 0;
    }
    int loaded = 0;
    fs::directory_iterator it(dir, ec);
    const fs::directory_iterator end;
    // Error codes everywhere: a folder that changes or vanishes mid-walk ends
    // the walk instead of throwing.
    for (; !ec && it != end; it.increment(ec)) {
        if (IsStopRequested()) {
            break;  // a shutdown signal during start-up: the rest is not needed
        }
        const fs::path& path = it->path();
        // An error from this test skips only the entry, because the increment that follows sets ec
        // anew.
        if (path.extension() != ".csv" || !it->is_regular_file(ec)) {
            continue;
        }
        if (LoadFile(path.stem().string(), path.string())) {
            ++loaded;
        }
    }
    return loaded;
}

bool DataTableRegistry::LoadFile(std::string_view name, std::string_view path) {
    // Tables are tuning data of kilobytes; a pipe, a device or a huge file in
    // their folder is refused with a reason.
    constexpr std::uint64_t kMaxTableBytes = std::uint64_t{16} << 20;
    const pal::BoundedRead read = pal::ReadFileBounded(path, kMaxTableBytes);
    // Only these two outcomes are logged; other read failures just return false.
    if (read.status == pal::ReadStatus::NotRegular || read.status == pal::ReadStatus::TooLarge) {
        Log(LogLevel::Warning, "App", "Data table '{}' not loaded: {}", path, read.Reason(kMaxTableBytes));
    }
    if (!read.Ok()) {
        return false;
    }
    DataTable table;
    table.name.assign(name);
    if (!table.ParseCsv(read.bytes)) {
        return false;
    }
    // An existing table is assigned in place: pointers to the DataTable stay valid, but DataRow
    // pointers taken from it do not.
    m_tables.insert_or_assign(std::string(name), std::move(table));
    return true;
}

DataTable& DataTableRegistry::GetOrAddTable(std::string_view name) {
    // An existing table is left untouched. The returned reference survives later insertions, since
    // unordered_map does not move its elements when it rehashes.
    const auto [it, inserted] = m_tables.try_emplace(std::string(name));
    if (inserted) {
        it->second.name.assign(name);
    }
    return it->second;
}

bool DataTableRegistry::AddBuiltinWeaponsTable() {
    // A "weapons" table already loaded from a file wins over the built-in text.
    if (FindTable("weapons") != nullptr) {
        return false;
    }
    (void)GetOrAddTable("weapons").ParseCsv(kBuiltinWeaponsCsv);
    return true;
}

const DataTable* DataTableRegistry::FindTable(std::string_view name) const {
    const auto it = m_tables.find(std::string(name));
    return it == m_tables.end() ? nullptr : &it->second;
}

std::vector<std::string> DataTableRegistry::ListNames() const {
    std::vector<std::string> names;
    names.reserve(m_tables.size());
    for (const auto& [name, table] : m_tables) {
        names.push_back(name);
    }
    return names;
}

}  // namespace kavo::core
