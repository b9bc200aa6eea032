/*
 * Checks how a registry fills itself with named tables from CSV files, from a whole folder or from
 * built-in rows. LoadDirectory names each table after its file without the extension, while
 * LoadFile takes the name from the caller. A table already present is replaced only by a file that
 * parses, and it keeps the built-in weapons from being added.
 */
#include "engine/core/data/data_table_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/common/temp_dir.h"

namespace kavo::core {
namespace {

TEST(DataTableRegistryTest, LoadDirectoryTakesOnlyLowerCaseCsvFilesThatParse) {
    test::TempDir dir;
    test::WriteTestFile(dir.Path() / "items.csv", "id,cost\r\nsword,10\r\n\r\nshield,7.5\r\n");
    test::WriteTestFile(dir.Path() / "upper.CSV", "id,x\na,1\n");
    test::WriteTestFile(dir.Path() / "empty.csv", "");
    // The first line is always taken as the header, so a blank one fails the file even though a
    // usable row follows.
    test::WriteTestFile(dir.Path() / "blank_header.csv", "\r\na,1\n");
    test::WriteTestFile(dir.Path() / "notes.txt", "id,x\n");
    // Files in subfolders are not visited, and the folder named like a CSV file below must not be
    // opened or counted.
    test::WriteTestFile(dir.Path() / "sub/nested.csv", "id,x\na,1\n");
    std::filesystem::create_directories(dir.Path() / "folder.csv");

    DataTableRegistry registry;
    // Of all the entries above, only items.csv has the exact extension, lies directly in the
    // folder and parses.
    EXPECT_EQ(registry.LoadDirectory(dir.Str()), 1);
    std::vector<std::string> names = registry.ListNames();
    EXPECT_EQ(names, std::vector<std::string>{"items"});
    const DataTable* items = registry.FindTable("items");
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->name, "items");
    EXPECT_EQ(items->FindRow("sword")->GetInt("cost", 0), 10);
    EXPECT_EQ(items->FindRow("shield")->GetFloat("cost", 0.0f), 7.5f);
    EXPECT_EQ(registry.FindTable("Items"), nullptr);

    EXPECT_EQ(registry.LoadDirectory(dir / "missing"), 0);
    EXPECT_EQ(registry.LoadDirectory(dir / "items.csv"), 0);  // a file is no folder
}

TEST(DataTableRegistryTest, LoadFileReplacesWholeTableOrLeavesItAlone) {
    test::TempDir dir;
    test::WriteTestFile(dir.Path() / "a.csv", "id,x,y\nold,1,2\n");
    test::WriteTestFile(dir.Path() / "b.csv", "id,z\nnew,3\n");
    test::WriteTestFile(dir.Path() / "bad.csv", "");
    DataTableRegistry registry;
    ASSERT_TRUE(registry.LoadFile("t", dir / "a.csv"));
    // ParseCsv on an existing table keeps its old rows, so the missing "old" row shows that a
    // reload does not merge into the earlier table.
    ASSERT_TRUE(registry.LoadFile("t", dir / "b.csv"));
    const DataTable* t = registry.FindTable("t");
    EXPECT_EQ(t->FindRow("old"), nullptr);
    EXPECT_EQ(t->columns, (std::vector<std::string>{"id", "z"}));

    EXPECT_FALSE(registry.LoadFile("t", dir / "bad.csv"));
    EXPECT_FALSE(registry.LoadFile("t", dir / "missing.csv"));
    EXPECT_FALSE(registry.LoadFile("t", dir.Str()));  // a folder cannot be read as a file
    // After three failed loads the table from b.csv must still be there with its row intact.
    EXPECT_EQ(registry.FindTable("t")->FindRow("new")->GetInt("z", 0), 3);
    EXPECT_EQ(registry.Count(), 1u);
}

TEST(DataTableRegistryTest, BuiltinWeaponsTableOnlyWhenNoneLoaded) {
    DataTableRegistry registry;
    EXPECT_TRUE(registry.AddBuiltinWeaponsTable());
    // The second call finds the table in place and reports that nothing was added.
    EXPECT_FALSE(registry.AddBuiltinWeaponsTable());
    const DataTable* weapons = registry.FindTable("weapons");
    ASSERT_NE(weapons, nullptr);
    EXPECT_EQ(weapons->name, "weapons");
    EXPECT_EQ(weapons->columns, (std::vector<std::string>{"key", "damage", "range", "automatic"}));
    ASSERT_EQ(weapons->rows.size(), 3u);
    struct Expect {
        const char* key;
        float damage;
        float range;
        bool automatic;
    };
    for (const Expect& e : {Expect{"pistol", 15.0f, 25.0f, false}, Expect{"rifle", 28.0f, 80.0f, true},
                            Expect{"shotgun", 60.0f, 12.0f, false}}) {
        const DataRow* row = weapons->FindRow(e.key);
        ASSERT_NE(row, nullptr) << e.key;
        // GetFloat would also convert an integer cell, so the variant is checked directly to pin
        // the stored type.
        EXPECT_TRUE(std::holds_alternative<float>(*row->FindCell("damage")));
        EXPECT_EQ(row->GetFloat("damage", 0.0f), e.damage);
        EXPECT_EQ(row->GetFloat("range", 0.0f), e.range);
        // The fallback is the opposite of the expected value, so a missing or wrongly typed cell
        // fails the test instead of passing by chance.
        EXPECT_EQ(row->GetBool("automatic", !e.automatic), e.automatic);
    }

    test::TempDir dir;
    test::WriteTestFile(dir.Path() / "weapons.csv", "key,damage\nbow,9\n");
    DataTableRegistry fromDisk;
    EXPECT_EQ(fromDisk.LoadDirectory(dir.Str()), 1);
    // A weapons table loaded from disk wins as a whole: the built-in rows are not mixed in, hence
    // no "pistol".
    EXPECT_FALSE(fromDisk.AddBuiltinWeaponsTable());
    EXPECT_EQ(fromDisk.FindTable("weapons")->FindRow("pistol"), nullptr);

    DataTable& created = fromDisk.GetOrAddTable("fresh");
    EXPECT_EQ(created.name, "fresh");
    EXPECT_TRUE(created.rows.empty());
    // A second request must return the same object, not a new empty table under that name.
    EXPECT_EQ(&fromDisk.GetOrAddTable("fresh"), &created);
}

}  // namespace
}  // namespace kavo::core
