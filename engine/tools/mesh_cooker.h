#pragma once

#include <string_view>

namespace kavo::tools {

/// The model cooker: imports the source model (a user path; the files it
/// names must lie inside the cook's source root) and writes it as a cooked
/// model file at destination + ".kmesh". The source itself is not copied.
/// False, with an error line, when the import or the write fails.
[[nodiscard]] bool CookMesh(std::string_view source, std::string_view destination);

}  // namespace kavo::tools
