#pragma once

#include <cstdint>

#include "engine/ui/widgets/widget.h"

namespace kavo::ui {

/// A prompt over a one-line text box. The text never exceeds its maximum
/// length in bytes.
class TextInput : public Widget {
public:
    TextInput(std::string name, std::string prompt, std::uint32_t maxLength);

    void Draw(DrawList& list) const override;
    /// Stores the text, cut to its first maxLength bytes.
    void SetText(std::string value);

    std::string prompt;
    std::string text;
    std::uint32_t maxLength = 0;  // bytes
};

}  // namespace kavo::ui
