#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavo::scripting {

/// The text with spaces and tabs removed at both ends.
std::string_view TrimBlanks(std::string_view text);

/// The value of the first "key=value" part (parts split at ';', both sides
/// trimmed) whose key equals `key`; nothing when no part has it.
std::optional<std::string> FindScriptParam(std::string_view params, std::string_view key);

/// A parameter value as a script sees it.
struct ScriptParamValue {
    enum class Kind { Number, Boolean, Text };
    Kind kind = Kind::Text;
    double number = 0.0;
    bool boolean = false;
    std::string text;
};

/// A whole-text number, then "true"/"false", else the text itself.
ScriptParamValue ParseScriptParam(const std::string& value);

}  // namespace kavo::scripting
