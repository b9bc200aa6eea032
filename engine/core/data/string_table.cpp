/*
 * Stores texts by key and then by locale, and can fill itself with the engine's own interface
 * strings. The locale list is kept apart from the texts: Set does not extend it, so a caller that
 * adds a language also calls AddLocale, as AddEngineStrings does.
 */
#include "engine/core/data/string_table.h"

#include <algorithm>
#include <array>

namespace kavo::core {
namespace {

struct EngineString {
    const char* key;
    std::array<const char*, 4> texts;  // en-US, fr-FR, de-DE, es-ES
};

// Position i here names the language of texts[i] in each row, so both arrays must change together,
// in size and order.
constexpr std::array<const char*, 4> kEngineLocales = {"en-US", "fr-FR", "de-DE", "es-ES"};

// Plain ASCII on purpose: the built-in font covers nothing else.
constexpr EngineString kEngineStrings[] = {
    {"ui.menu.title", {"KAVOENGINE", "KAVOENGINE", "KAVOENGINE", "KAVOENGINE"}},
    {"ui.menu.start", {"Start Game", "Demarrer", "Spiel starten", "Iniciar juego"}},
    {"ui.pause.title", {"PAUSED", "PAUSE", "PAUSIERT", "PAUSA"}},
    {"ui.pause.resume", {"Resume", "Reprendre", "Fortsetzen", "Reanudar"}},
    {"ui.pause.quit_to_menu", {"Quit to Menu", "Menu principal", "Zum Menue", "Salir al menu"}},
    {"ui.common.settings", {"Settings", "Parametres", "Einstellungen", "Ajustes"}},
    {"ui.common.quit", {"Quit", "Quitter", "Beenden", "Salir"}},
    {"ui.gameover.respawn", {"Respawn", "Reapparaitre", "Wiederbeleben", "Reaparecer"}},
    {"ui.gameover.load_last", {"Load Last Save", "Charger la sauvegarde", "Letzten laden", "Cargar partida"}},
    {"ui.credits.skip", {"Press Escape to skip", "Echap pour passer", "ESC zum Ueberspringen", "ESC para saltar"}},
    {"ui.loading.status", {"Loading...", "Chargement...", "Laedt...", "Cargando..."}},
    {"ui.loading.continue",
     {"Press any key to continue...", "Appuyez pour continuer...", "Taste zum Fortfahren...",
      "Pulsa para continuar..."}},
};

}  // namespace

void StringTable::Set(std::string_view key, std::string_view locale, std::string_view text) {
    // operator[] creates a missing key or locale; an existing text is overwritten.
    m_entries[std::string(key)][std::string(locale)].assign(text);
}

void StringTable::AddLocale(std::string_view locale) {
    if (std::find(m_locales.begin(), m_locales.end(), locale) == m_locales.end()) {
        m_locales.emplace_back(locale);
    }
}

std::string StringTable::Find(std::string_view key, std::string_view locale) const {
    const auto entry = m_entries.find(std::string(key));
    if (entry == m_entries.end()) {
        return {};
    }
    const auto text = entry->second.find(std::string(locale));
    return text == entry->second.end() ? std::string() : text->second;
}

std::vector<std::string> StringTable::Keys() const {
    std::vector<std::string> keys;
    keys.reserve(m_entries.size());
    for (const auto& [key, texts] : m_entries) {
        keys.push_back(key);
    }
    // Sorting makes the result independent of the map's own order.
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::vector<std::string> StringTable::Locales() const {
    std::vector<std::string> locales = m_locales;
    // Sorts a copy, so m_locales keeps its insertion order. The sort must come first, as
    // std::unique drops only adjacent duplicates.
    std::sort(locales.begin(), locales.end());
    locales.erase(std::unique(locales.begin(), locales.end()), locales.end());
    return locales;
}

void StringTable::AddEngineStrings() {
    m_name = "Engine";
    for (const EngineString& row : kEngineStrings) {
        for (std::size_t i = 0; i < kEngineLocales.size(); ++i) {
            // Overwrites texts set earlier for the same key and locale, so replacements for engine
            // strings must be set after this call.
            Set(row.key, kEngineLocales[i], row.texts[i]);
            // Runs again for each row; AddLocale ignores a locale already listed.
            AddLocale(kEngineLocales[i]);
        }
    }
}

}  // namespace kavo::core
