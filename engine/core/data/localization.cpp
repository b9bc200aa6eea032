/*
 * Resolves text keys against the registered string tables for one active locale. Registration
 * order is search order, so the earliest table with a text wins.
 */
#include "engine/core/data/localization.h"

#include <algorithm>

#include "engine/core/data/string_table.h"

namespace kavo::core {

Localization& Localization::Get() {
    static Localization localization;
    return localization;
}

void Localization::AddTable(const StringTable* table) {
    if (table == nullptr || std::find(m_tables.begin(), m_tables.end(), table) != m_tables.end()) {
        return;
    }
    m_tables.push_back(table);
}

void Localization::RemoveTable(const StringTable* table) {
    m_tables.erase(std::remove(m_tables.begin(), m_tables.end(), table), m_tables.end());
}

std::string Localization::Lookup(std::string_view key) const {
    for (const StringTable* table : m_tables) {
        if (table == nullptr) {
            continue;
        }
        std::string text = table->Find(key, m_locale);
        // Find returns an empty string for an unknown key, an absent locale and an empty text
        // alike; each passes the search on.
        if (!text.empty()) {
            return text;
        }
    }
    return std::string(key);
}

}  // namespace kavo::core
