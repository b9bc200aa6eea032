#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace kavo::core {

class CommandLine;

/// Full key ("section.key", or "key" outside a section) to its raw value text.
using IniMap = std::unordered_map<std::string, std::string>;

/// Reads an INI file from disk (the platform's whole-file read) into the map,
/// which is cleared first. Whole-line comments start with '#' or ';'; a
/// "[name]" line opens a section; "key = value" lines are stored trimmed, the
/// last one wins. Malformed lines are skipped. False only when the file
/// cannot be read.
[[nodiscard]] bool ParseIniFile(IniMap& map, std::string_view path);

/// Same grammar over text already in memory; the map is cleared first.
void ParseIniText(IniMap& map, std::string_view text);

/// Sets every registered CVar whose name is a key of the map; values a CVar
/// refuses and keys without a CVar are ignored silently.
void ApplyConfigToCVars(const IniMap& map);

/// The engine's one-time configuration load: parses
/// "<executableDir>/Config/engine.ini"; when it was read, applies it to the
/// CVars and logs "Loaded config from: <path>"; then applies the command-line
/// CVar overrides whether or not the file existed, so the command line wins.
/// Returns whether the file was read.
bool LoadEngineConfig(std::string_view executableDir, const CommandLine& commandLine);

}  // namespace kavo::core
