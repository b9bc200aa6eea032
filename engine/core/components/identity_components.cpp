#include "engine/core/components/identity_components.h"

#include <cstring>

namespace kavo::core {

Name::Name(const char* text) {
    if (text != nullptr) {
        // strnlen stops at the limit, so a long or unterminated text is cut.
        std::memcpy(name, text, strnlen(text, sizeof(name) - 1));
    }
}

}  // namespace kavo::core
