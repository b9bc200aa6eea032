#pragma once

namespace kavo::core {

/// The engine version as "major.minor.patch" ("0.1.0"). The text lives in a
/// static buffer that every call rewrites with the same contents.
[[nodiscard]] const char* GetEngineVersionString();

}  // namespace kavo::core
