/*
 * Checks the CSV parser and the typed cells it produces. The header line gives the column names,
 * the first piece of each later line becomes the row key, and the other pieces are typed by
 * ParseDataValue. Getters return the caller's fallback when a column is missing or the cell has an
 * unsuitable type. The later tests cover odd line shapes, repeated parsing, storage size and
 * random input.
 */
#include "engine/core/data/data_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>

namespace kavo::core {
namespace {

TEST(DataTableTest, TypedGettersFollowCellTypes) {
    DataTable table;
    ASSERT_TRUE(table.ParseCsv("id,hp,speed,name,boss\norc,12,1.5,Grunt,false\n"));
    EXPECT_EQ(table.columns, (std::vector<std::string>{"id", "hp", "speed", "name", "boss"}));
    const DataRow* orc = table.FindRow("orc");
    ASSERT_NE(orc, nullptr);
    EXPECT_EQ(orc->key, "orc");
    EXPECT_EQ(orc->FindCell("id"), nullptr);  // the key column holds no cell
    EXPECT_EQ(orc->GetInt("hp", -1), 12);
    EXPECT_EQ(orc->GetFloat("speed", -1.0f), 1.5f);
    // Conversion goes one way only: an integer cell reads as a float, but the float cell 1.5 is
    // not cut to 1 and gives the fallback instead.
    EXPECT_EQ(orc->GetFloat("hp", -1.0f), 12.0f);
    EXPECT_EQ(orc->GetInt("speed", -1), -1);
    EXPECT_EQ(orc->GetString("name", "?"), "Grunt");
    EXPECT_EQ(orc->GetBool("boss", true), false);
    EXPECT_EQ(orc->GetString("hp", "fb"), "fb");
    EXPECT_EQ(orc->GetBool("missing", true), true);
    EXPECT_EQ(orc->GetFloat("name", 2.0f), 2.0f);
    EXPECT_EQ(table.FindRow("ORC"), nullptr);
}

TEST(DataTableTest, CellTyping) {
    struct Case {
        std::string piece;
        DataValue expected;
    };
    // Exact "true" and "false" become bools; a piece with a dot is tried as a float and others as
    // an int. Numbers are read from the front and the rest is ignored, so "1e5" has no dot and
    // gives 1, while "3.0e2" gives 300. Text that yields no number, or one out of range such as
    // 2147483648, stays a string.
    const Case cases[] = {
        {"true", true},
        {"false", false},
        {"True", std::string("True")},
        {" true", std::string(" true")},
        {"12abc", 12},
        {"abc", std::string("abc")},
        {"1.5.3", 1.5f},
        {".5", 0.5f},
        {"1e5", 1},
        {"-3", -3},
        {"+4", 4},
        {" 7", 7},
        {".", std::string(".")},
        {"", std::string("")},
        {"2147483647", 2147483647},
        {"2147483648", std::string("2147483648")},
        {"-2147483649", std::string("-2147483649")},
        {"99999999999999999999999999", std::string("99999999999999999999999999")},
        {"1e999.0", std::string("1e999.0")},
        {"3.0e2", 300.0f},
        {"\"15.0\"", std::string("\"15.0\"")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDataValue(c.piece), c.expected) << "piece '" << c.piece << "'";
    }
}

TEST(DataTableTest, LineSplittingRules) {
    DataTable table;
    // The trailing comma in the header adds no fourth column, and the blank line adds no row. The
    // quoted line splits at each comma into "x then y" then "p and so on; the first piece is the
    // key, the next two fill b and c, and the surplus is dropped. The last line needs no line end.
    ASSERT_TRUE(table.ParseCsv("a,b,c,\r\nk,1\r\n\r\n\"x,y\",\"p,q\",z,extra,more\r\nlast,2,3"));
    EXPECT_EQ(table.columns, (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_EQ(table.rows.size(), 3u);

    const DataRow* k = table.FindRow("k");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->GetInt("b", 0), 1);
    // A short row still answers for a known column, so FindCell returns an empty string cell here
    // and not null.
    ASSERT_NE(k->FindCell("c"), nullptr);
    EXPECT_EQ(std::get<std::string>(*k->FindCell("c")), "");  // missing piece: empty string

    const DataRow* quoted = table.FindRow("\"x");  // no quoting: the comma splits
    ASSERT_NE(quoted, nullptr);
    EXPECT_EQ(quoted->GetString("b", ""), "y\"");
    EXPECT_EQ(quoted->GetString("c", ""), "\"p");
    EXPECT_EQ(quoted->values.size(), 2u);

    EXPECT_EQ(table.FindRow("last")->GetInt("c", 0), 3);
}

TEST(DataTableTest, HeaderFailuresAndEmptyColumns) {
    // The carriage return is removed before the header is checked, so "\r" counts as empty too.
    const char* failing[] = {"", "\r", "\r\nk,1\n", "\n"};
    for (const char* text : failing) {
        DataTable table;
        EXPECT_FALSE(table.ParseCsv(text)) << "text '" << text << "'";
    }
    DataTable table;
    // The header yields two columns that are both named with the empty string. A lookup by that
    // name returns the first match, so the row ",1,2" gives 1, and its own key is empty as well.
    ASSERT_TRUE(table.ParseCsv(",,\n,1,2\nonly_key"));
    EXPECT_EQ(table.columns, (std::vector<std::string>{"", ""}));
    ASSERT_NE(table.FindRow(""), nullptr);
    EXPECT_EQ(table.FindRow("")->GetInt("", 0), 1);
    EXPECT_EQ(table.FindRow("only_key")->GetString("", "x"), "");
}

TEST(DataTableTest, LaterRowReplacesEarlierAndOldRowsStay) {
    DataTable table;
    // The second "dup" row replaces the first completely: w reads as empty and does not keep the
    // earlier 5.
    ASSERT_TRUE(table.ParseCsv("k,v,w\nold,1,1\ndup,1,5\ndup,2\n"));
    EXPECT_EQ(table.FindRow("dup")->GetInt("v", 0), 2);
    EXPECT_EQ(std::get<std::string>(*table.FindRow("dup")->FindCell("w")), "");
    // Parsing again into the same table adds to its rows but replaces its column list.
    ASSERT_TRUE(table.ParseCsv("k,v\nnew,3\n"));
    EXPECT_NE(table.FindRow("old"), nullptr);
    EXPECT_EQ(table.FindRow("new")->GetInt("v", 0), 3);
    EXPECT_EQ(table.columns, (std::vector<std::string>{"k", "v"}));
}

// A short, wide table: 20,000 columns and 2,000 rows of one cell each. Only
// the cells the text holds are stored, so 140 KB of text stays a few MB.
TEST(DataTableTest, RaggedWideTableStoresOnlyTheCellsItsLinesHold) {
    std::string text = "key";
    // The key column plus c1 to c19999 makes 20,000 columns.
    for (int c = 1; c < 20000; ++c) {
        text += ",c" + std::to_string(c);
    }
    text += "\n";
    for (int r = 0; r < 2000; ++r) {
        text += "r" + std::to_string(r) + ",1\n";
    }
    DataTable table;
    ASSERT_TRUE(table.ParseCsv(text));
    ASSERT_EQ(table.rows.size(), 2000u);
    std::size_t stored = 0;
    for (const auto& [key, row] : table.rows) {
        stored += row.values.size();
    }
    // Each row stores its single value. Filling every row to full width would need 2000 times
    // 19,999, nearly 40 million cells.
    EXPECT_EQ(stored, 2000u);
    const DataRow* row = table.FindRow("r7");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetInt("c1", 0), 1);
    EXPECT_EQ(row->GetString("c19999", "x"), "");   // missing cells read as empty
    EXPECT_EQ(row->GetString("c20000", "x"), "x");  // no such column
}

TEST(DataTableTest, ArbitraryBytesNeverCrash) {
    // The explicit length of 21 keeps the nul byte and the byte after it, which a plain C string
    // would lose. Appending "truefalse" lets bool words turn up as well.
    const std::string alphabet = std::string(",\r\n\".-+e0123456789 \0\xff", 21) + "truefalse";
    std::uint32_t state = 777;
    for (int i = 0; i < 300; ++i) {
        std::string text;
        const int length = static_cast<int>(state % 200);
        for (int j = 0; j < length; ++j) {
            // Unsigned arithmetic wraps at 32 bits, so the fixed seed gives the same texts on
            // every run. The low bits of such a generator repeat quickly, which is why the pick
            // below shifts them out.
            state = state * 1664525u + 1013904223u;
            text.push_back(alphabet[(state >> 8) % alphabet.size()]);
        }
        // This extra step moves the state on even when the length was 0; without it each later
        // round would also get length 0.
        state = state * 1664525u + 1013904223u;
        DataTable table;
        // Either result is acceptable, but success promises at least one column.
        if (table.ParseCsv(text)) {
            EXPECT_FALSE(table.columns.empty());
        }
    }
}

}  // namespace
}  // namespace kavo::core
