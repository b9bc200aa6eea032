/*
 * Turns INI text into a flat map of full names to value text and applies it to the CVars.
 * LoadEngineConfig drives the sequence: read the file, parse it line by line, set the matching
 * CVars, then let the command line override them. CVars must be registered before that, since
 * names without a CVar are skipped and not kept for later.
 */
#include "engine/core/console/ini_file.h"

#include "engine/core/console/cvar_registry.h"
#include "engine/core/log.h"
#include "engine/core/platform/platform_file.h"

namespace kavo::core {
namespace {

constexpr std::string_view kTrimSet = " \t\r\n";

std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kTrimSet);
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(kTrimSet);
    // A non-blank character was found above, so last is valid and not before first; " a b " gives
    // "a b".
    return text.substr(first, last - first + 1);
}

void ParseLine(IniMap& map, std::string& section, std::string_view rawLine) {
    const std::string_view line = Trim(rawLine);
    if (line.empty() || line.front() == '#' || line.front() == ';') {
        return;
    }
    // The section test comes first, so "[a=b]" names a section.
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        // The name between the brackets is taken as written, and "[]" returns to keys without a
        // prefix.
        section.assign(line.substr(1, line.size() - 2));
        return;
    }
    // Only the first '=' splits the line, so "a = b=c" stores "b=c" under "a"; under "[r]" the key
    // becomes "r.a".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        return;
    }
    const std::string_view key = Trim(line.substr(0, eq));
    const std::string_view value = Trim(line.substr(eq + 1));
    std::string fullName;
    if (!section.empty()) {
        fullName.reserve(section.size() + 1 + key.size());
        fullName.append(section).push_back('.');
    }
    fullName.append(key);
    map.insert_or_assign(std::move(fullName), std::string(value));
}

}  // namespace

void ParseIniText(IniMap& map, std::string_view text) {
    map.clear();
    std::string section;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        ParseLine(map, section, text.substr(start, end - start));
        // Steps past the newline; after a last line without one, start exceeds the size and the
        // loop ends.
        start = end + 1;
    }
}

bool ParseIniFile(IniMap& map, std::string_view path) {
    map.clear();
    // A configuration file is a few lines; a pipe, a device or a huge file in
    // its place is refused with a reason instead of stalling start-up.
    constexpr std::uint64_t kMaxIniBytes = 1u << 20;
    const pal::BoundedRead read = pal::ReadFileBounded(path, kMaxIniBytes);
    // These two cases get a warning; any other failed read, like these, returns false with the map
    // empty.
    if (read.status == pal::ReadStatus::NotRegular || read.status == pal::ReadStatus::TooLarge) {
        Log(LogLevel::Warning, "Config", "Config file '{}' not read: {}", path, read.Reason(kMaxIniBytes));
    }
    if (!read.Ok()) {
        return false;
    }
    ParseIniText(map, read.bytes);
    return true;
}

void ApplyConfigToCVars(const IniMap& map) {
    const CVarRegistry& registry = CVarRegistry::Get();
    for (const auto& [name, value] : map) {
        if (CVar* cvar = registry.Find(name)) {
            (void)cvar->SetFromString(value);
        }
    }
}

bool LoadEngineConfig(std::string_view executableDir, const CommandLine& commandLine) {
    const std::string path = std::string(executableDir) + "/Config/engine.ini";
    IniMap map;
    const bool read = ParseIniFile(map, path);
    if (read) {
        ApplyConfigToCVars(map);
        Log(LogLevel::Info, "Config", "Loaded config from: {}", path);
    }
    CVarRegistry::Get().ApplyCommandLine(commandLine);
    return read;
}

}  // namespace kavo::core
