#pragma once

#include <string>

#include "engine/scene/project_descriptor.h"

namespace kavo::scene {

struct ProjectManager;

/// Reads a ".kavoproj" descriptor through the virtual file system (so it may
/// lie in a mounted pak; the path is used as the user gave it) into `out`,
/// which the caller passes default-constructed. Missing keys keep their
/// defaults ("name" becomes "Untitled"); a "collisionMatrix" that is not 8
/// elements long, a "gravity" that is not 3, and "inputBindings" or
/// "startupCommands" that are not arrays are ignored.
///
/// False without a log line when the file is missing. False with
/// "Failed to parse project file: {}" (error, "Editor") when the text (an
/// empty file included) is not
/// JSON or a key holds a value of the wrong JSON type (a number for "name", a
/// non-string in "recentScenes", a "settings" or binding that is not an
/// object, a non-number in "collisionMatrix" or "gravity"); `out` may then be
/// partly filled and is to be discarded. The manager is not used.
[[nodiscard]] bool ReadProjectFile(ProjectManager& manager, const std::string& path, ProjectDescriptor& out);

/// The directory part of a path: everything before its last '/' or '\\',
/// without the separators; empty for a bare file name; "/" for a file
/// directly under the root.
[[nodiscard]] std::string ProjectDirectoryOf(const std::string& path);

}  // namespace kavo::scene
