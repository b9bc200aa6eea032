// Fuzz target: a CSV data table from "Data/Tables" is parsed and every cell
// read through the typed getters.
// Any crash, sanitizer report, hang or huge allocation is a finding.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/data/data_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kavo::core::DataTable table;
    if (!table.ParseCsv(std::string_view(reinterpret_cast<const char*>(data), size))) {
        return 0;
    }
    for (const auto& [key, row] : table.rows) {
        for (const std::string& column : table.columns) {
            (void)row.GetFloat(column, 0.0f);
            (void)row.GetInt(column, 0);
            (void)row.GetBool(column, false);
            (void)row.GetString(column, {});
        }
    }
    return 0;
}
