#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::app {

/// The names of a GLSL source's #include lines, in order: every line whose
/// first token is '#' followed by "include" gives the name between its quotes
/// or angle brackets. Lines in block comments are read as code, so a
/// commented-out include only costs a needless recompile.
[[nodiscard]] std::vector<std::string> ParseShaderIncludes(std::string_view source);

/// Which shader files a shader is built from: its own source and every file
/// it includes, directly or through other includes, read from disk once per
/// graph. A graph answers for the files as they were when it read them, so a
/// hot reload makes a new one for each change.
class ShaderIncludeGraph {
public:
    /// Whether the shader whose source is `sourcePath` is built from `file`.
    /// An include is looked up beside the file that names it, then beside
    /// the shader's source (the compiler's include folder); one found in
    /// neither place is left out. Cycles end where they close.
    [[nodiscard]] bool Uses(const std::string& sourcePath, const std::string& file);

    /// The form paths are compared in: absolute and lexically normal.
    [[nodiscard]] static std::string Normalize(const std::string& path);

private:
    /// The resolved includes of one file (normalized paths), read once.
    const std::vector<std::string>& IncludesOf(const std::string& path, const std::string& includeFolder);

    std::map<std::string, std::vector<std::string>> m_includes;  // by include folder and normalized path
};

}  // namespace kavo::app
