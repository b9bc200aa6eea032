/*
 * Answers the `datatable` console command with plain text, reading the registry without changing
 * it. The first argument picks the branch: one table's outline, one cell, or, for anything else,
 * the list of tables with their row counts. Failed lookups and short argument lists come back as
 * ordinary replies, so the caller has no separate error path.
 */
#include "engine/app/commands/datatable_command.h"

#include "engine/app/commands/fixed_printf.h"
#include "engine/core/data/data_table.h"
#include "engine/core/data/data_table_registry.h"

namespace kavo::app {
namespace {

std::string Dump(const core::DataTableRegistry& tables, const std::string& name) {
    const core::DataTable* table = tables.FindTable(name);
    if (table == nullptr) {
        return "no such table: " + name;
    }
    std::string reply = "table '" + name + "' columns:";
    for (const std::string& column : table->columns) {
        reply += " " + column;
    }
    reply += "\nrows:";
    for (const auto& [key, row] : table->rows) {
        reply += " " + key;
    }
    return reply;
}

std::string Cell(const core::DataTableRegistry& tables, const core::ConsoleArgs& args) {
    const std::string& name = args[1];
    const std::string& rowKey = args[2];
    const std::string& column = args[3];
    const core::DataTable* table = tables.FindTable(name);
    if (table == nullptr) {
        return "no such table: " + name;
    }
    const core::DataRow* row = table->FindRow(rowKey);
    if (row == nullptr) {
        return "no such row: " + rowKey;
    }
    const std::string prefix = name + "[" + rowKey + "]." + column + " = ";
    // Text is tried first. Only a cell whose text reads as empty goes on to the numeric line,
    // which shows its float, integer and boolean readings together; where all three fall back,
    // that is `0 (i=0, b=0)`.
    const std::string text = row->GetString(column, "");
    if (!text.empty()) {
        return prefix + text;
    }
    return prefix + FormatFixed<64>("%g (i=%d, b=%d)", static_cast<double>(row->GetFloat(column, 0.0f)),
                                    row->GetInt(column, 0), row->GetBool(column, false) ? 1 : 0);
}

}  // namespace

std::string RunDataTableCommand(const core::DataTableRegistry& tables, const core::ConsoleArgs& args) {
    // No arguments and an unknown subcommand both end in the listing below.
    const std::string sub = args.empty() ? std::string() : args[0];
    if (sub == "dump") {
        if (args.size() < 2) {
            return "usage: datatable dump <name>";
        }
        return Dump(tables, args[1]);
    }
    if (sub == "get") {
        // The subcommand itself counts, so `get` needs four arguments; Cell reads indices 1 to 3
        // unchecked and relies on this test.
        if (args.size() < 4) {
            return "usage: datatable get <name> <row> <col>";
        }
        return Cell(tables, args);
    }
    const std::vector<std::string> names = tables.ListNames();
    if (names.empty()) {
        return "no data tables registered";
    }
    std::string reply = "data tables:\n";
    for (const std::string& name : names) {
        const core::DataTable* table = tables.FindTable(name);
        reply += "  " + name + ": " + std::to_string(table != nullptr ? table->rows.size() : 0) + " rows\n";
    }
    return reply;
}

}  // namespace kavo::app
