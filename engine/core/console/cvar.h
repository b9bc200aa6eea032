#pragma once

#include <string>
#include <string_view>

namespace kavo::core {

/// A named engine setting that reads its value from text and prints it. The
/// registry only points at CVars; whoever registers one owns it and must
/// unregister it before destroying it.
class CVar {
public:
    virtual ~CVar() = default;

    /// Parses and stores the text; false (value unchanged) when it does not parse.
    [[nodiscard]] virtual bool SetFromString(std::string_view text) = 0;

    /// The current value as text.
    [[nodiscard]] virtual std::string ToString() const = 0;
};

}  // namespace kavo::core
