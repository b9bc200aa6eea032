/*
 * Answers whether a shader is built from a given file by following its #include lines on disk.
 * Uses normalizes both paths and walks the include tree depth first. The edges come from
 * IncludesOf, which reads a file, passes its text to ParseShaderIncludes, resolves the names and
 * caches the result. Paths are compared as plain strings, so each one goes through Normalize
 * before it enters the search.
 */
#include "engine/app/hot_reload/shader_include_graph.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "engine/core/platform/platform_file.h"

namespace kavo::app {
namespace {

namespace fs = std::filesystem;

// Far beyond any shader source; a larger file is read as including nothing.
constexpr std::uint64_t kMaxSourceBytes = 4u << 20;
// Files one question may visit: a shader's include tree is a few dozen.
constexpr std::size_t kMaxVisitedFiles = 4096;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

std::vector<std::string> ParseShaderIncludes(std::string_view source) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < source.size()) {
        std::size_t end = source.find('\n', start);
        // A last line without a line feed runs to the end of the source; start then lands one past
        // the size and ends the loop.
        end = end == std::string_view::npos ? source.size() : end;
        std::string_view line = source.substr(start, end - start);
        start = end + 1;
        const auto skipBlanks = [&line] {
            while (!line.empty() && IsBlank(line.front())) {
                line.remove_prefix(1);
            }
        };
        skipBlanks();
        if (line.empty() || line.front() != '#') {
            continue;
        }
        line.remove_prefix(1);
        skipBlanks();
        constexpr std::string_view kInclude = "include";
        // This is only a prefix test: a longer word such as "#include_next" passes here and is
        // dropped below, because no quote or bracket follows "include".
        if (!line.starts_with(kInclude)) {
            continue;
        }
        line.remove_prefix(kInclude.size());
        skipBlanks();
        if (line.empty() || (line.front() != '"' && line.front() != '<')) {
            continue;
        }
        const char close = line.front() == '"' ? '"' : '>';
        line.remove_prefix(1);
        const std::size_t last = line.find(close);
        // An unclosed name and an empty one ("" or <>) are both skipped. Text after the closing
        // mark is ignored: `# include <a/b.glsl> // x` gives a/b.glsl.
        if (last == std::string_view::npos || last == 0) {
            continue;
        }
        names.emplace_back(line.substr(0, last));
    }
    return names;
}

std::string ShaderIncludeGraph::Normalize(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) {
        absolute = path;
    }
    // This works on the text alone, so "/s/a/../b.glsl" becomes "/s/b.glsl" while symbolic links
    // stay unresolved.
    return absolute.lexically_normal().string();
}

const std::vector<std::string>& ShaderIncludeGraph::IncludesOf(const std::string& path,
                                                               const std::string& includeFolder) {
    // The fallback folder takes part in the answer, so in the key too.
    const auto [it, added] = m_includes.try_emplace(includeFolder + '\n' + path);
    if (!added) {
        return it->second;
    }
    const pal::BoundedRead read = pal::ReadFileBounded(path, kMaxSourceBytes);
    // The empty entry stays in the map, so a file that cannot be read is not tried again by this
    // graph.
    if (!read.Ok()) {
        return it->second;
    }
    const fs::path folder = fs::path(path).parent_path();
    for (const std::string& name : ParseShaderIncludes(read.bytes)) {
        // The order decides which file wins when both folders hold the name: the break stops at
        // the first one found.
        for (const fs::path& candidate : {folder / name, fs::path(includeFolder) / name}) {
            std::error_code error;
            if (fs::is_regular_file(candidate, error)) {
                it->second.push_back(Normalize(candidate.string()));
                break;
            }
        }
    }
    return it->second;
}

bool ShaderIncludeGraph::Uses(const std::string& sourcePath, const std::string& file) {
    const std::string source = Normalize(sourcePath);
    const std::string wanted = Normalize(file);
    if (source == wanted) {
        return true;
    }
    const std::string includeFolder = fs::path(source).parent_path().string();
    // Files are marked when pushed, not when popped, so each enters the stack once even if many
    // files include it or a cycle leads back.
    std::set<std::string> visited{source};
    std::vector<std::string> stack{source};
    // Past the limit the search gives up and the answer is false, as if the file were not
    // included.
    while (!stack.empty() && visited.size() <= kMaxVisitedFiles) {
        const std::string current = std::move(stack.back());
        stack.pop_back();
        for (const std::string& include : IncludesOf(current, includeFolder)) {
            if (include == wanted) {
                return true;
            }
            if (visited.insert(include).second) {
                stack.push_back(include);
            }
        }
    }
    return false;
}

}  // namespace kavo::app
