/*
 * Sorts the program arguments into options, flags and positional values, which the lookups then
 * search. Parse first copies every argument, then classifies the copies, so nothing refers to argv
 * afterwards.
 */
#include "engine/core/command_line.h"

namespace kavo::core {

CommandLine& CommandLine::Get() {
    static CommandLine instance;
    return instance;
}

void CommandLine::Parse(int argc, const char* const* argv) {
    m_allArguments.clear();
    m_options.clear();
    m_flags.clear();
    m_positional.clear();

    for (int i = 0; i < argc; ++i) {
        // A null entry becomes an empty string, which keeps the indices equal to those of argv.
        m_allArguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
    // Starts at 1 because entry 0 is by convention the program name; it remains in m_allArguments.
    for (std::size_t i = 1; i < m_allArguments.size(); ++i) {
        const std::string& arg = m_allArguments[i];
        if (arg.empty()) {
            m_positional.push_back(arg);
        } else if (arg.size() >= 2 && arg.compare(0, 2, "--") == 0) {
            const std::string_view body = std::string_view(arg).substr(2);
            // Only the first '=' splits, so "--a=b=c" gives option "a" the value "b=c". A bare
            // "--" becomes a flag with an empty name.
            const std::size_t eq = body.find('=');
            if (eq == std::string_view::npos) {
                m_flags.emplace_back(body);
            } else {
                m_options[std::string(body.substr(0, eq))] = std::string(body.substr(eq + 1));
            }
        } else if (arg[0] == '-') {
            // Taken whole: "-abc" is one flag and "-5" is a flag, not a number.
            m_flags.emplace_back(arg.substr(1));
        } else {
            m_positional.push_back(arg);
        }
    }
}

bool CommandLine::HasFlag(std::string_view name) const {
    for (const std::string& flag : m_flags) {
        if (flag == name) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> CommandLine::GetValue(std::string_view name) const {
    const auto it = m_options.find(std::string(name));
    if (it == m_options.end()) {
        return std::nullopt;
    }
    // "--name=" yields an empty string, unlike the nullopt of an absent option or a plain "--name"
    // flag.
    return it->second;
}

}  // namespace kavo::core
