#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavo::core {

/// User-facing texts by key, one text per locale ("en-US", "fr-FR", ...).
/// Keys and locales compare byte for byte.
class StringTable {
public:
    /// Stores the text, replacing an earlier one for the same key and locale.
    void Set(std::string_view key, std::string_view locale, std::string_view text);

    /// Appends the locale to the registration list unless it is there.
    void AddLocale(std::string_view locale);

    /// The text, or "" when the key or the locale is missing.
    [[nodiscard]] std::string Find(std::string_view key, std::string_view locale) const;

    /// Every key, sorted by byte value.
    [[nodiscard]] std::vector<std::string> Keys() const;

    /// The registered locales, sorted by byte value, without duplicates.
    [[nodiscard]] std::vector<std::string> Locales() const;

    /// Names the table "Engine" and fills it with the built-in UI strings in
    /// en-US, fr-FR, de-DE and es-ES.
    void AddEngineStrings();

    [[nodiscard]] const std::string& GetName() const { return m_name; }
    void SetName(std::string_view name) { m_name.assign(name); }

    /// Locales in registration order.
    [[nodiscard]] const std::vector<std::string>& GetRegisteredLocales() const { return m_locales; }

private:
    std::string m_name;
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> m_entries;
    std::vector<std::string> m_locales;
};

}  // namespace kavo::core
