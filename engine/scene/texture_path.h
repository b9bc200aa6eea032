#pragma once

#include <string>
#include <string_view>

namespace kavo::scene {

/// The content path of a texture a model names. The texture is taken as it
/// is when absolute (a leading '/', a drive letter with a slash, a network
/// root), else appended to the model's directory with '/'. The result is
/// normalised ("." and "dir/.." removed, backslashes read as '/'); one the
/// file system would refuse as content (absolute, or still climbing out of
/// the content tree) gives the file system's refusal warning and an empty
/// path, so the material keeps no texture and nothing outside is ever read.
/// An empty texture gives an empty path.
[[nodiscard]] std::string ResolveTexturePath(std::string_view modelDirectory, std::string_view texture);

}  // namespace kavo::scene
