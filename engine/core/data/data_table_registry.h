#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/data/data_table.h"

namespace kavo::core {

/// CSV text of the "weapons" table the engine provides when no file defines one.
inline constexpr std::string_view kBuiltinWeaponsCsv =
    "key,damage,range,automatic\n"
    "pistol,15.0,25.0,false\n"
    "rifle,28.0,80.0,true\n"
    "shotgun,60.0,12.0,false\n";

/// The process-wide set of data tables by name (byte for byte). Tables are read
/// straight from disk, not through the virtual file system, and are never
/// unloaded. Main thread only; no lock. Nothing here logs.
class DataTableRegistry {
public:
    /// The registry, created on first use and destroyed at process exit.
    static DataTableRegistry& Get();

    /// Loads every regular "*.csv" file (exact, lower-case extension) directly
    /// in the folder under its stem; returns how many loaded. 0 when the path
    /// is no folder.
    int LoadDirectory(std::string_view folder);

    /// Reads and parses the file into a fresh table that replaces any table of
    /// that name. False, with the registry unchanged, when the file cannot be
    /// read or has no header column.
    [[nodiscard]] bool LoadFile(std::string_view name, std::string_view path);

    /// The table of that name, created empty when absent.
    DataTable& GetOrAddTable(std::string_view name);

    /// Creates the built-in "weapons" table (pistol, rifle, shotgun) unless a
    /// table of that name exists; true when it was created.
    bool AddBuiltinWeaponsTable();

    /// The table of that name, or null.
    [[nodiscard]] const DataTable* FindTable(std::string_view name) const;

    /// Every table name, in the map's own order.
    [[nodiscard]] std::vector<std::string> ListNames() const;

    [[nodiscard]] std::size_t Count() const { return m_tables.size(); }

private:
    std::unordered_map<std::string, DataTable> m_tables;
};

}  // namespace kavo::core
