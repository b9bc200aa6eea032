#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavo::core {

/// The parsed program arguments. "--name=value" is an option (the last one
/// wins), "--name" and "-x" are flags, anything else is positional. Names are
/// case-sensitive and passed without dashes.
class CommandLine {
public:
    /// The process-wide instance, empty until the first Parse.
    static CommandLine& Get();

    /// Replaces everything with the parse of argv[0..argc).
    void Parse(int argc, const char* const* argv);

    [[nodiscard]] bool HasFlag(std::string_view name) const;
    [[nodiscard]] std::optional<std::string> GetValue(std::string_view name) const;

    [[nodiscard]] const std::vector<std::string>& GetAllArguments() const { return m_allArguments; }
    [[nodiscard]] const std::unordered_map<std::string, std::string>& GetOptions() const { return m_options; }
    [[nodiscard]] const std::vector<std::string>& GetFlags() const { return m_flags; }
    [[nodiscard]] const std::vector<std::string>& GetPositional() const { return m_positional; }

private:
    std::vector<std::string> m_allArguments;
    std::unordered_map<std::string, std::string> m_options;
    std::vector<std::string> m_flags;
    std::vector<std::string> m_positional;
};

}  // namespace kavo::core
