/*
 * Turns CSV text into rows of typed cells and answers look-ups by key and column name. ParseCsv
 * builds one column index from the header and gives each row a shared pointer to it, so a row
 * copied out of the table can still resolve names. ParseDataValue picks a cell's type once, from
 * its text alone; the getters then only check which type is held.
 */
#include "engine/core/data/data_table.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace kavo::core {
namespace {

// Splits at every ','; a trailing empty piece after a final ',' is dropped,
// an empty piece between two commas is kept.
std::vector<std::string_view> SplitCommas(std::string_view line) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            comma = line.size();
        }
        pieces.push_back(line.substr(start, comma - start));
        // After a last piece without a comma this is size + 1, which also ends the loop. "a,,b,"
        // gives "a", "" and "b".
        start = comma + 1;
    }
    return pieces;
}

// Reads one line ending at '\n' (or the end) and drops one '\r' before it.
std::string_view NextLine(std::string_view text, std::size_t& pos) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
        end = text.size();
    }
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace

DataValue ParseDataValue(const std::string& piece) {
    if (piece == "true") {
        return true;
    }
    if (piece == "false") {
        return false;
    }
    // strtof/strtol read like std::stof/std::stoi (leading white space, the
    // longest valid prefix) but report failure without throwing.
    const char* begin = piece.c_str();
    char* end = nullptr;
    // strtof and strtol set errno on a range error but do not reset it on success, so an old
    // ERANGE would reject a good number.
    errno = 0;
    // Only a '.' selects float: "1.5" becomes 1.5f, "15" an int, and "1e3" the int 1, because
    // strtol stops at the 'e'.
    if (piece.find('.') != std::string::npos) {
        const float value = std::strtof(begin, &end);
        if (end != begin && errno != ERANGE) {
            return value;
        }
    } else {
        const long value = std::strtol(begin, &end, 10);
        if (end != begin && errno != ERANGE && value >= INT32_MIN && value <= INT32_MAX) {
            return static_cast<std::int32_t>(value);
        }
    }
    return piece;
}

const DataValue* DataRow::FindCell(std::string_view column) const {
    // Static, so the returned pointer outlives the call.
    static const DataValue kEmptyCell{std::string()};
    if (!columns) {
        return nullptr;
    }
    const auto it = columns->find(std::string(column));
    if (it == columns->end()) {
        return nullptr;
    }
    // With the header "k,a,b" the line "x,1" stores one value; column b has position 1, so it
    // reads as the empty cell.
    return it->second < values.size() ? &values[it->second] : &kEmptyCell;
}

float DataRow::GetFloat(std::string_view column, float fallback) const {
    const DataValue* cell = FindCell(column);
    if (cell == nullptr) {
        return fallback;
    }
    if (const float* f = std::get_if<float>(cell)) {
        return *f;
    }
    // A cell written "15" was typed as an int, so float columns have to accept both. Ints beyond
    // 2^24 may round.
    if (const std::int32_t* i = std::get_if<std::int32_t>(cell)) {
        return static_cast<float>(*i);
    }
    return fallback;
}

std::int32_t DataRow::GetInt(std::string_view column, std::int32_t fallback) const {
    const DataValue* cell = FindCell(column);
    // No conversion here: a cell written "15.0" is a float and yields the fallback.
    const std::int32_t* i = cell ? std::get_if<std::int32_t>(cell) : nullptr;
    return i ? *i : fallback;
}

bool DataRow::GetBool(std::string_view column, bool fallback) const {
    const DataValue* cell = FindCell(column);
    const bool* b = cell ? std::get_if<bool>(cell) : nullptr;
    return b ? *b : fallback;
}

std::string DataRow::GetString(std::string_view column, std::string fallback) const {
    const DataValue* cell = FindCell(column);
    const std::string* s = cell ? std::get_if<std::string>(cell) : nullptr;
    return s ? *s : fallback;
}

bool DataTable::ParseCsv(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    std::size_t pos = 0;
    const std::vector<std::string_view> header = SplitCommas(NextLine(text, pos));
    if (header.empty()) {
        return false;
    }
    columns.assign(header.begin(), header.end());
    // A later column of the same name takes the name, as a later cell would.
    auto index = std::make_shared<DataColumnIndex>();
    // Column 0 is the key and has no cell, so each position is one less than the column's place in
    // the header.
    for (std::size_t i = 1; i < columns.size(); ++i) {
        index->insert_or_assign(columns[i], static_cast<std::uint32_t>(i - 1));
    }
    const std::shared_ptr<const DataColumnIndex> shared = std::move(index);

    while (pos < text.size()) {
        const std::string_view line = NextLine(text, pos);
        if (line.empty()) {
            continue;
        }
        const std::vector<std::string_view> pieces = SplitCommas(line);
        DataRow row;
        // A non-empty line gives at least one piece, so front() is valid; the line "," gives an
        // empty key.
        row.key.assign(pieces.front());
        row.columns = shared;
        // Only the cells the line holds: pieces past the header are ignored
        // and missing ones are not stored.
        const std::size_t stored = std::min(pieces.size(), columns.size());
        row.values.reserve(stored > 0 ? stored - 1 : 0);
        for (std::size_t i = 1; i < stored; ++i) {
            row.values.push_back(ParseDataValue(std::string(pieces[i])));
        }
        // The map needs its own copy, since the row keeps its key and is moved in the same call. A
        // repeated key replaces the earlier row.
        std::string key = row.key;
        rows.insert_or_assign(std::move(key), std::move(row));
    }
    return true;
}

const DataRow* DataTable::FindRow(std::string_view key) const {
    const auto it = rows.find(std::string(key));
    return it == rows.end() ? nullptr : &it->second;
}

}  // namespace kavo::core
