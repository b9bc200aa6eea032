#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace kavo::core {

/// One typed cell: float, int, bool or string, inferred from the CSV text.
using DataValue = std::variant<float, std::int32_t, bool, std::string>;

/// A table's column names (after the key column) to the position of their
/// cell in a row; shared by the table and its rows.
using DataColumnIndex = std::unordered_map<std::string, std::uint32_t>;

/// One table row: its key (the first column's text) and the typed cells of
/// the other columns. Getters never fail: a missing or differently typed cell
/// yields the caller's fallback.
struct DataRow {
    std::string key;
    /// The cells the row's line holds, in column order after the key. A line
    /// shorter than the header stores only its own cells; the missing ones
    /// read as empty strings, so a ragged table costs what its text holds.
    std::vector<DataValue> values;
    std::shared_ptr<const DataColumnIndex> columns;

    /// A float cell, or an int cell converted to float; else the fallback.
    [[nodiscard]] float GetFloat(std::string_view column, float fallback) const;
    /// An int cell only; else the fallback.
    [[nodiscard]] std::int32_t GetInt(std::string_view column, std::int32_t fallback) const;
    /// A bool cell only; else the fallback.
    [[nodiscard]] bool GetBool(std::string_view column, bool fallback) const;
    /// A copy of a string cell only; else the fallback.
    [[nodiscard]] std::string GetString(std::string_view column, std::string fallback) const;

    /// The cell of that column (an empty string for a column the line does
    /// not reach), or null when the table has no such column.
    [[nodiscard]] const DataValue* FindCell(std::string_view column) const;
};

/// A named table of rows keyed by their first cell. Names and keys compare
/// byte for byte.
struct DataTable {
    std::string name;
    std::vector<std::string> columns;  // header row in order; the first is the key column
    std::unordered_map<std::string, DataRow> rows;

    /// Fills the table from CSV text: a header line, then one row per
    /// non-empty line, split at every ',' (no quoting). False when there is no
    /// header column; never throws.
    [[nodiscard]] bool ParseCsv(std::string_view text);

    /// The row with that key, or null.
    [[nodiscard]] const DataRow* FindRow(std::string_view key) const;
};

/// The typed cell for one CSV piece: "true"/"false" are bools, a piece with a
/// '.' a float (longest numeric prefix, as std::stof reads it), anything else
/// an int (as std::stoi reads it); text without a number, or out of range,
/// stays a string.
[[nodiscard]] DataValue ParseDataValue(const std::string& piece);

}  // namespace kavo::core
