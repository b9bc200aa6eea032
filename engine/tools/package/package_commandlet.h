#pragma once

#include <string_view>

namespace kavo::tools {

/// The --package run: cooks the shippable files of a project (a .kavoproj
/// file, or a folder holding one) into a staging folder, packs them into one
/// compressed, signed pak, and lays out a folder that runs without the
/// source tree: the program (when `firstArgument` is given), the pak, the
/// notices, the project's LICENSE.txt and README.txt, run.sh and, for a
/// project with an icon, the icon as PNG with a desktop entry. `output`
/// empty means dist/<project>; `executableName` empty means the project's
/// name. Progress goes to standard output, failures to standard error.
/// Returns the exit code: 0 on success, 1 on any failure.
[[nodiscard]] int RunPackageCommandlet(std::string_view project, std::string_view output, const char* firstArgument,
                                       std::string_view executableName);

}  // namespace kavo::tools
