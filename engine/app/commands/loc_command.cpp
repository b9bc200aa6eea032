/*
 * Handles the localization console command: the first argument picks a branch, and each branch
 * returns its reply as text. Locale names are gathered from the registered tables, so the listing
 * and the check before a switch work from the same set. Without a known first word the reply is
 * the status, with the share of translated keys for each table.
 */
#include "engine/app/commands/loc_command.h"

#include <algorithm>
#include <vector>

#include "engine/app/commands/fixed_printf.h"
#include "engine/core/data/localization.h"
#include "engine/core/data/string_table.h"
#include "engine/ui/screens/screen.h"
#include "engine/ui/screens/screen_manager.h"

namespace kavo::app {
namespace {

// Share of the table's keys with a text in the locale, in percent; a table
// without keys is complete.
float Completeness(const core::StringTable& table, const std::string& locale) {
    const std::vector<std::string> keys = table.Keys();
    // Returning here also keeps the division at the end from being 0 / 0.
    if (keys.empty()) {
        return 100.0f;
    }
    std::size_t translated = 0;
    for (const std::string& key : keys) {
        // An empty text counts as untranslated, so a table with 3 of its 4 keys filled gives 75.
        translated += table.Find(key, locale).empty() ? 0 : 1;
    }
    return 100.0f * static_cast<float>(translated) / static_cast<float>(keys.size());
}

// Every locale some registered table holds, sorted, once each.
std::vector<std::string> KnownLocales(const core::Localization& localization) {
    std::vector<std::string> locales;
    for (const core::StringTable* table : localization.GetTables()) {
        for (const std::string& locale : table->Locales()) {
            // Tables may share locales: one holding en and fr and another holding fr and de give
            // de, en, fr after the sort.
            if (std::find(locales.begin(), locales.end(), locale) == locales.end()) {
                locales.push_back(locale);
            }
        }
    }
    std::sort(locales.begin(), locales.end());
    return locales;
}

std::string LocaleList(const std::vector<std::string>& locales) {
    std::string reply = "locales:";
    for (const std::string& locale : locales) {
        reply += " " + locale;
    }
    return reply;
}

std::string Status(const core::Localization& localization) {
    std::string reply = "active locale: " + localization.GetLocale() + "\ntables:\n";
    if (localization.GetTables().empty()) {
        reply += "  (none registered)\n";
    }
    for (const core::StringTable* table : localization.GetTables()) {
        // The 96 bytes include the terminating zero, so a line keeps at most 95 characters. The
        // share is rounded to a whole number: 2 of 3 keys shows as 67%.
        reply += FormatFixed<96>("  %s: %zu keys, %.0f%% complete\n", table->GetName().c_str(), table->Keys().size(),
                                 static_cast<double>(Completeness(*table, localization.GetLocale())));
    }
    return reply;
}

}  // namespace

std::string RunLocCommand(screens::ScreenManager* screens, const core::ConsoleArgs& args) {
    core::Localization& localization = core::Localization::Get();
    const std::string sub = args.empty() ? std::string() : args[0];
    if (sub == "set") {
        if (args.size() < 2) {
            return "usage: loc set <locale>";
        }
        // A locale no table holds would turn every text into its key; refuse
        // it and name the ones there are.
        const std::vector<std::string> known = KnownLocales(localization);
        // With no tables registered the known list is empty, so every locale is refused here.
        if (std::find(known.begin(), known.end(), args[1]) == known.end()) {
            return "unknown locale " + args[1] + " (" + LocaleList(known) + "); active locale stays " +
                   localization.GetLocale();
        }
        localization.SetLocale(args[1]);
        // The locale is switched before this step, so the texts rebuilt by the screen come out in
        // the new one. Without a screen manager or a top screen the switch still takes effect.
        if (screens != nullptr) {
            if (screens::Screen* top = screens->GetTopScreen()) {
                top->OnEnter();  // rebuilds its texts in the new locale
            }
        }
        return "active locale = " + args[1];
    }
    if (sub == "lookup") {
        if (args.size() < 2) {
            return "usage: loc lookup <key>";
        }
        return args[1] + " = " + localization.Lookup(args[1]);
    }
    if (sub == "locales") {
        return LocaleList(KnownLocales(localization));
    }
    return Status(localization);
}

}  // namespace kavo::app
