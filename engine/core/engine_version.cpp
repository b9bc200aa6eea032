/*
 * Formats three compile-time numbers into one static buffer, so the returned pointer stays valid
 * until exit and is not the caller's to free.
 */
#include "engine/core/engine_version.h"

#include <cstdio>

namespace kavo::core {
namespace {

constexpr unsigned kVersionMajor = 0;
constexpr unsigned kVersionMinor = 1;
constexpr unsigned kVersionPatch = 0;

}  // namespace

const char* GetEngineVersionString() {
    static char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%u.%u.%u", kVersionMajor, kVersionMinor, kVersionPatch);
    return buffer;
}

}  // namespace kavo::core
