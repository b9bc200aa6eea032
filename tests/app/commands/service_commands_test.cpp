// The `loc`, `datatable` and `experiment` console commands over their
// services, driven directly with argument lists.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/app/commands/datatable_command.h"
#include "engine/app/commands/experiment_command.h"
#include "engine/app/commands/loc_command.h"
#include "engine/core/data/data_table.h"
#include "engine/core/data/data_table_registry.h"
#include "engine/core/data/localization.h"
#include "engine/core/data/string_table.h"
#include "engine/online/experiments.h"
#include "engine/ui/screens/screen.h"
#include "engine/ui/screens/screen_manager.h"

namespace kavo::app {
namespace {

// Runs each console command function with an argument list and compares the whole reply text,
// mostly from tables of cases. The cases of a table run in order against one shared service, so a
// `set` in one row decides what later rows print. Localization is process-wide, so its tests swap
// in their own tables through a scope object and put the old ones back; the data table and
// experiment tests use local registries and need no such care.
struct Case {
    std::vector<std::string> args;
    std::string reply;
};

// The process-wide localization with exactly the given tables, restored after.
class LocalizationScope {
public:
    // The scope keeps plain pointers, so the given tables must outlive it; the tests declare them
    // first, which makes them be destroyed last.
    explicit LocalizationScope(std::vector<const core::StringTable*> tables) {
        core::Localization& loc = core::Localization::Get();
        // The list is copied before anything is removed, so the loop below walks the copy while
        // the live list shrinks.
        m_saved = loc.GetTables();
        m_locale = loc.GetLocale();
        for (const core::StringTable* t : m_saved) {
            loc.RemoveTable(t);
        }
        for (const core::StringTable* t : tables) {
            loc.AddTable(t);
        }
        // Gives every test the same starting locale, whatever an earlier scope or test left
        // active.
        loc.SetLocale("en-US");
    }
    ~LocalizationScope() {
        core::Localization& loc = core::Localization::Get();
        // Removes whatever is registered now, not just what the constructor added. The explicit
        // copy keeps the loop valid while RemoveTable changes the live list.
        for (const core::StringTable* t : std::vector<const core::StringTable*>(loc.GetTables())) {
            loc.RemoveTable(t);
        }
        for (const core::StringTable* t : m_saved) {
            loc.AddTable(t);
        }
        loc.SetLocale(m_locale);
    }

private:
    // Not owned; kept in their original order so that the destructor registers them again in that
    // order.
    std::vector<const core::StringTable*> m_saved;
    std::string m_locale;
};

// Counts how often it was entered.
class CountingScreen : public screens::Screen {
public:
    // The id 70 is what PushScreen is given later. The counter belongs to the test and must
    // outlive the screen, which the manager owns.
    explicit CountingScreen(int* entered) : Screen(70), m_entered(entered) {}
    void OnEnter() override { ++*m_entered; }
    void OnExit() override {}

private:
    int* m_entered;
};

TEST(LocCommandTest, RepliesOverTwoTables) {
    core::StringTable engine;
    engine.AddEngineStrings();
    core::StringTable game;
    game.SetName("Game");
    game.Set("a", "en-US", "A");
    game.Set("b", "en-US", "B");
    game.Set("c", "en-US", "C");
    // The only one of the three keys with a zz-ZZ text, which gives the 33% (1 of 3) expected once
    // that locale is active.
    game.Set("a", "zz-ZZ", "zA");
    game.AddLocale("zz-ZZ");
    game.AddLocale("en-US");  // listed once with the engine's
    // A table without keys counts as 100% complete in every locale, so the percentage must not
    // come from dividing by its zero keys.
    core::StringTable empty;
    empty.SetName("Empty");
    LocalizationScope scope({&engine, &game, &empty});

    // Order matters here: the two refused `set` rows leave en-US active, then zz-ZZ and de-DE take
    // effect for the rows after them. Under de-DE the engine's 12 keys are all translated and the
    // game's 3 are not, hence 100% and 0%. Sub-commands are case-sensitive, so `SET` changes
    // nothing and gets the status reply, as `help` does.
    const Case cases[] = {
        {{},
         "active locale: en-US\ntables:\n  Engine: 12 keys, 100% complete\n  Game: 3 keys, 100% complete\n"
         "  Empty: 0 keys, 100% complete\n"},
        {{"help"},
         "active locale: en-US\ntables:\n  Engine: 12 keys, 100% complete\n  Game: 3 keys, 100% complete\n"
         "  Empty: 0 keys, 100% complete\n"},
        {{"locales"}, "locales: de-DE en-US es-ES fr-FR zz-ZZ"},
        {{"lookup"}, "usage: loc lookup <key>"},
        {{"set"}, "usage: loc set <locale>"},
        {{"lookup", "ui.pause.resume"}, "ui.pause.resume = Resume"},
        // Only a locale some table holds is taken; any other changes nothing.
        {{"set", "xx-XX"}, "unknown locale xx-XX (locales: de-DE en-US es-ES fr-FR zz-ZZ); active locale stays en-US"},
        {{"set", "en-us"}, "unknown locale en-us (locales: de-DE en-US es-ES fr-FR zz-ZZ); active locale stays en-US"},
        {{"set", "zz-ZZ"}, "active locale = zz-ZZ"},  // a locale of the game's table only
        {{},
         "active locale: zz-ZZ\ntables:\n  Engine: 12 keys, 0% complete\n  Game: 3 keys, 33% complete\n"
         "  Empty: 0 keys, 100% complete\n"},
        {{"lookup", "ui.pause.resume"}, "ui.pause.resume = ui.pause.resume"},  // falls back to the key
        {{"set", "de-DE"}, "active locale = de-DE"},
        {{"lookup", "ui.pause.resume"}, "ui.pause.resume = Fortsetzen"},
        {{"SET", "en-US"},
         "active locale: de-DE\ntables:\n  Engine: 12 keys, 100% complete\n"
         "  Game: 3 keys, 0% complete\n  Empty: 0 keys, 100% complete\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunLocCommand(nullptr, c.args), c.reply) << ::testing::PrintToString(c.args);
    }
    // Nested inside the first scope, which is still alive: this one saves its three tables and
    // de-DE, and being destroyed first, hands them back before the outer scope restores the
    // original state.
    LocalizationScope none({});
    EXPECT_EQ(RunLocCommand(nullptr, {}), "active locale: en-US\ntables:\n  (none registered)\n");
    EXPECT_EQ(RunLocCommand(nullptr, {"locales"}), "locales:");
    EXPECT_EQ(RunLocCommand(nullptr, {"set", "de-DE"}), "unknown locale de-DE (locales:); active locale stays en-US");
}

TEST(LocCommandTest, SetEntersTheTopScreenAgain) {
    core::StringTable engine;
    engine.AddEngineStrings();
    LocalizationScope scope({&engine});
    int entered = 0;
    screens::ScreenManager manager;
    // With no screen on the stack there is nothing to enter again, and the locale must still
    // change.
    EXPECT_EQ(RunLocCommand(&manager, {"set", "fr-FR"}), "active locale = fr-FR");  // empty stack
    manager.RegisterScreen(std::make_unique<CountingScreen>(&entered));
    manager.PushScreen(70);
    ASSERT_EQ(entered, 1);
    EXPECT_EQ(RunLocCommand(&manager, {"set", "de-DE"}), "active locale = de-DE");
    // Pushing the screen entered it once; the locale change enters it a second time, which lets a
    // screen build its texts anew in the new language.
    EXPECT_EQ(entered, 2);
    EXPECT_EQ(RunLocCommand(&manager, {"set", "nan"}),
              "unknown locale nan (locales: de-DE en-US es-ES fr-FR); active locale stays de-DE");
    EXPECT_EQ(entered, 2);  // a refused locale rebuilds nothing
    EXPECT_EQ(core::Localization::Get().GetLocale(), "de-DE");
}

TEST(DataTableCommandTest, DumpGetAndList) {
    core::DataTableRegistry tables;
    EXPECT_EQ(RunDataTableCommand(tables, {}), "no data tables registered");
    ASSERT_TRUE(tables.AddBuiltinWeaponsTable());
    core::DataTable& mixed = tables.GetOrAddTable("mixed");
    // The second row stops after `n`, so its `flag` and `label` cells do not exist. The values
    // cover a whole number, a fraction, a boolean and plain text.
    ASSERT_TRUE(mixed.ParseCsv("key,n,flag,label\nrow,5,true,hello\nshort,2.5\n"));

    // A numeric reply shows the number first, then its integer and boolean readings. From the CSV,
    // 5 fills both number and integer, 2.5 leaves the integer at 0, and `true` sets just the
    // boolean. A text cell prints its text alone. An unknown column and a missing cell both read
    // as zero, while an unknown row or table is an error.
    const Case cases[] = {
        {{"get", "weapons", "rifle", "damage"}, "weapons[rifle].damage = 28 (i=0, b=0)"},
        {{"get", "weapons", "rifle", "automatic"}, "weapons[rifle].automatic = 0 (i=0, b=1)"},
        {{"get", "mixed", "row", "n"}, "mixed[row].n = 5 (i=5, b=0)"},
        {{"get", "mixed", "row", "flag"}, "mixed[row].flag = 0 (i=0, b=1)"},
        {{"get", "mixed", "row", "label"}, "mixed[row].label = hello"},
        {{"get", "mixed", "row", "nothing"}, "mixed[row].nothing = 0 (i=0, b=0)"},
        {{"get", "mixed", "short", "n"}, "mixed[short].n = 2.5 (i=0, b=0)"},
        {{"get", "mixed", "short", "label"}, "mixed[short].label = 0 (i=0, b=0)"},  // beyond the line
        {{"get", "mixed", "nope", "n"}, "no such row: nope"},
        {{"get", "absent", "row", "n"}, "no such table: absent"},
        {{"get", "mixed", "row"}, "usage: datatable get <name> <row> <col>"},
        {{"dump"}, "usage: datatable dump <name>"},
        {{"dump", "absent"}, "no such table: absent"},
        {{"dump", "Weapons"}, "no such table: Weapons"},  // names are case-sensitive
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunDataTableCommand(tables, c.args), c.reply) << ::testing::PrintToString(c.args);
    }

    // Row keys follow the table's own iteration order, not a sorted one.
    std::string rows;
    // The expected key order is built from the same container the command walks, so the test does
    // not depend on how that container orders its keys.
    for (const auto& [key, row] : tables.FindTable("weapons")->rows) {
        rows += " " + key;
    }
    EXPECT_EQ(RunDataTableCommand(tables, {"dump", "weapons"}),
              "table 'weapons' columns: key damage range automatic\nrows:" + rows);

    std::string list = "data tables:\n";
    // The order comes from ListNames; the row counts are fixed, 3 for the built-in weapons and 2
    // for the CSV above.
    for (const std::string& name : tables.ListNames()) {
        list += "  " + name + (name == "weapons" ? ": 3 rows\n" : ": 2 rows\n");
    }
    EXPECT_EQ(RunDataTableCommand(tables, {}), list);
    EXPECT_EQ(RunDataTableCommand(tables, {"list"}), list);
}

TEST(ExperimentCommandTest, VariantAssignAndStatus) {
    online::Experiments experiments;
    EXPECT_EQ(RunExperimentCommand(experiments, {}), "no experiments registered");
    // Two variants of equal weight, so the uid alone decides: `abc` lands on compact and
    // `dev_user` on classic, and the same uid must give the same answer each time.
    experiments.Register({"ui.menu_layout", {{"classic", 1}, {"compact", 1}}});
    // A total weight of zero leaves no variant to pick, so this one stays unassigned even after a
    // uid is set.
    experiments.Register({"b.zero", {{"off", 0}}});

    // Without a uid, `variant` has no one to assign, but `assign` works because it is given a uid
    // of its own. The status lists names in sorted order: b.zero comes first although it was
    // registered second.
    const Case before[] = {
        {{"variant", "ui.menu_layout"}, "unassigned (unknown experiment or no uid)"},  // no uid yet
        {{"assign", "ui.menu_layout", "abc"}, "ui.menu_layout[abc] -> compact"},
        {{"assign", "ui.menu_layout", "dev_user"}, "ui.menu_layout[dev_user] -> classic"},
        {{"assign", "nope", "abc"}, "unassigned (unknown experiment or empty uid)"},
        {{"assign", "ui.menu_layout"}, "usage: experiment assign <name> <uid>"},
        {{"variant"}, "usage: experiment variant <name>"},
        {{}, "uid: \nexperiments:\n  b.zero -> (unassigned)\n  ui.menu_layout -> (unassigned)\n"},
    };
    for (const Case& c : before) {
        EXPECT_EQ(RunExperimentCommand(experiments, c.args), c.reply) << ::testing::PrintToString(c.args);
    }
    // From here `variant` must agree with what `assign` gave for the same uid above.
    experiments.SetUid("dev_user");
    const std::string status = "uid: dev_user\nexperiments:\n  b.zero -> (unassigned)\n  ui.menu_layout -> classic\n";
    EXPECT_EQ(RunExperimentCommand(experiments, {"variant", "ui.menu_layout"}), "ui.menu_layout -> classic");
    EXPECT_EQ(RunExperimentCommand(experiments, {"assign", "ui.menu_layout", "abc"}), "ui.menu_layout[abc] -> compact");
    EXPECT_EQ(RunExperimentCommand(experiments, {}), status);  // assign stored nothing
    EXPECT_EQ(RunExperimentCommand(experiments, {"help"}), status);
}

}  // namespace
}  // namespace kavo::app
