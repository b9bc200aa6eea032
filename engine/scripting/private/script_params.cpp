/*
 * Reads an entity's parameter text, such as "speed=5; team=red": one function finds a key's
 * trimmed value, another turns that value into a number, boolean or text.
 */
#include "engine/scripting/private/script_params.h"

#include <cstdlib>

namespace kavo::scripting {

std::string_view TrimBlanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<std::string> FindScriptParam(std::string_view params, std::string_view key) {
    while (true) {
        const std::size_t end = params.find(';');
        const std::string_view part = params.substr(0, end);
        const std::size_t equals = part.find('=');
        // Parts without '=' are skipped. Only the first '=' splits, so "a=b=c" gives key "a" the
        // value "b=c".
        if (equals != std::string_view::npos && TrimBlanks(part.substr(0, equals)) == key) {
            return std::string(TrimBlanks(part.substr(equals + 1)));
        }
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        params.remove_prefix(end + 1);
    }
}

ScriptParamValue ParseScriptParam(const std::string& value) {
    ScriptParamValue result;
    // strtod consumes nothing of an empty text, which would pass the end test below as the number
    // 0.
    if (!value.empty()) {
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        // The number must use up the whole text: "12" is a number, while "12px" stops after two
        // characters and stays text.
        if (end == value.c_str() + value.size()) {
            result.kind = ScriptParamValue::Kind::Number;
            result.number = number;
            return result;
        }
    }
    if (value == "true" || value == "false") {
        result.kind = ScriptParamValue::Kind::Boolean;
        result.boolean = value == "true";
        return result;
    }
    result.text = value;
    return result;
}

}  // namespace kavo::scripting
