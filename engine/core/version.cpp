/*
 * Returns a view of a string literal, which never dangles.
 */
#include "engine/core/version.h"

namespace kavo::core {

std::string_view GetEngineVersionString() {
    return "0.1.0";
}

}  // namespace kavo::core
