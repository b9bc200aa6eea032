#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavo::core {

class StringTable;

/// The process-wide text lookup: an ordered list of non-owning string-table
/// pointers and the active locale ("en-US" at start). Registrants own their
/// tables and remove them before destroying them. Main thread only.
class Localization {
public:
    /// The instance, with static lifetime.
    static Localization& Get();

    /// Appends the table (asked after those registered earlier); ignores null
    /// and a table already registered.
    void AddTable(const StringTable* table);

    /// Removes every occurrence of the table.
    void RemoveTable(const StringTable* table);

    void SetLocale(std::string_view locale) { m_locale.assign(locale); }
    [[nodiscard]] const std::string& GetLocale() const { return m_locale; }

    /// The first non-empty text for the key in the active locale, asking the
    /// tables in order; the key itself when none has one. No fall-back to
    /// another locale.
    [[nodiscard]] std::string Lookup(std::string_view key) const;

    /// The registered tables, in order.
    [[nodiscard]] const std::vector<const StringTable*>& GetTables() const { return m_tables; }

private:
    std::vector<const StringTable*> m_tables;
    std::string m_locale = "en-US";
};

}  // namespace kavo::core
