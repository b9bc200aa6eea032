/*
 * Checks translated text at two levels. A StringTable maps a key and a locale to text and returns
 * an empty string when it has none. A Localization holds pointers to tables, asks them in the
 * order they were added for its current locale, and falls back to the key itself. The tables must
 * therefore stay alive while they are registered.
 */
#include "engine/core/data/localization.h"

#include <gtest/gtest.h>

#include "engine/core/data/string_table.h"

namespace kavo::core {
namespace {

// Tests use their own Localization instance where they can; the process-wide
// one is checked for its starting locale only.
TEST(LocalizationTest, EngineTableInFourLocales) {
    StringTable table;
    table.AddEngineStrings();
    EXPECT_EQ(table.GetName(), "Engine");
    EXPECT_EQ(table.Keys().size(), 12u);
    const std::vector<std::string> keys = table.Keys();
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 3),
              (std::vector<std::string>{"ui.common.quit", "ui.common.settings", "ui.credits.skip"}));
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // Locales gives the names sorted, while GetRegisteredLocales keeps the order in which they
    // were added.
    EXPECT_EQ(table.Locales(), (std::vector<std::string>{"de-DE", "en-US", "es-ES", "fr-FR"}));
    EXPECT_EQ(table.GetRegisteredLocales(), (std::vector<std::string>{"en-US", "fr-FR", "de-DE", "es-ES"}));

    struct Case {
        const char* locale;
        const char* key;
        const char* text;
    };
    const Case cases[] = {
        {"de-DE", "ui.pause.resume", "Fortsetzen"},
        {"en-US", "ui.loading.continue", "Press any key to continue..."},
        {"fr-FR", "ui.gameover.load_last", "Charger la sauvegarde"},
        {"es-ES", "ui.credits.skip", "ESC para saltar"},
        {"de-DE", "ui.pause.quit_to_menu", "Zum Menue"},
        {"fr-FR", "ui.menu.title", "KAVOENGINE"},
        {"it-IT", "ui.pause.resume", "ui.pause.resume"},  // no other-locale fall-back
        {"en-US", "ui.no.such.key", "ui.no.such.key"},
        {"en-US", "", ""},
    };
    Localization loc;
    loc.AddTable(&table);
    for (const Case& c : cases) {
        // The same instance is switched for each case, so a lookup must follow the current locale
        // and keep nothing from the one before.
        loc.SetLocale(c.locale);
        EXPECT_EQ(loc.Lookup(c.key), c.text) << c.locale << " " << c.key;
    }
    // The table itself reports a miss as empty text; turning that into the key is the work of
    // Lookup.
    EXPECT_EQ(table.Find("ui.pause.resume", "it-IT"), "");
    EXPECT_EQ(table.Find("nope", "en-US"), "");
}

TEST(LocalizationTest, TablesAskedInOrderAndEmptyTextCountsAsMissing) {
    StringTable first;
    StringTable second;
    first.Set("k", "en-US", "first");
    // A blank translation does not stop the search, so the lookup of "blank" goes on to the second
    // table.
    first.Set("blank", "en-US", "");
    second.Set("k", "en-US", "second");
    second.Set("blank", "en-US", "from second");
    second.Set("k", "en-US", "second, replaced");

    Localization loc;
    EXPECT_EQ(loc.GetLocale(), "en-US");
    EXPECT_EQ(loc.Lookup("k"), "k");  // no table registered
    // Null and the repeated table further down are both ignored, which leaves two entries. The
    // repeat must not move the first table behind the second either.
    loc.AddTable(nullptr);
    loc.AddTable(&first);
    loc.AddTable(&second);
    loc.AddTable(&first);
    EXPECT_EQ(loc.GetTables().size(), 2u);
    EXPECT_EQ(loc.Lookup("k"), "first");
    EXPECT_EQ(loc.Lookup("blank"), "from second");
    loc.RemoveTable(&first);
    // With the first table gone the second one answers, and its later Set has overwritten the
    // earlier text.
    EXPECT_EQ(loc.Lookup("k"), "second, replaced");
    loc.RemoveTable(&second);
    loc.RemoveTable(nullptr);
    EXPECT_TRUE(loc.GetTables().empty());
    EXPECT_EQ(loc.Lookup("k"), "k");

    // The process-wide instance is shared, so this holds only while no earlier test in the same
    // run leaves another locale set.
    EXPECT_EQ(Localization::Get().GetLocale(), "en-US");
}

TEST(LocalizationTest, AddLocaleKeepsEachOnceInRegistrationOrder) {
    StringTable table;
    table.AddLocale("fr-FR");
    table.AddLocale("en-US");
    table.AddLocale("fr-FR");
    EXPECT_EQ(table.GetRegisteredLocales(), (std::vector<std::string>{"fr-FR", "en-US"}));
    // A locale added without any text is still listed, though the table has no keys.
    EXPECT_EQ(table.Locales(), (std::vector<std::string>{"en-US", "fr-FR"}));
    EXPECT_TRUE(table.Keys().empty());
}

}  // namespace
}  // namespace kavo::core
