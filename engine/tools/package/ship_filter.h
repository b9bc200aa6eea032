#pragma once

#include <string_view>

namespace kavo::tools {

/// True for a project file that is development material and stays out of a
/// package: sources, build trees, docs and scripts, the Saved folder, version
/// control files, and the top-level LICENSE.txt and README.txt (the packager
/// copies those itself). `relative` is the path below the project folder.
/// The code folder at the top ("src" or "Source") and source-code, build and
/// script extensions anywhere are matched in any case; every other
/// comparison is exact and case-sensitive.
[[nodiscard]] bool IsExcludedFromShip(std::string_view relative);

}  // namespace kavo::tools
