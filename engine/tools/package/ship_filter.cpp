#include "engine/tools/package/ship_filter.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace kavo::tools {
namespace {

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace

bool IsExcludedFromShip(std::string_view relative) {
    const std::filesystem::path path{std::string(relative)};
    const std::string first = path.begin() == path.end() ? std::string() : path.begin()->string();
    const std::string name = path.filename().string();

    // The project's code folder, however a project spells it: source code
    // never ships.
    const std::string firstLower = Lower(first);
    if (firstLower == "src" || firstLower == "source" || first.starts_with("build")) {
        return true;
    }
    for (const char* folder : {"dist", "Saved", ".git", ".vs"}) {
        if (first == folder) {
            return true;
        }
    }
    for (const char* file : {"CMakeLists.txt", "CMakePresets.json", "CMakeUserPresets.json", ".gitignore",
                             ".gitattributes", ".dockerignore"}) {
        if (name == file) {
            return true;
        }
    }
    if (name.starts_with("Dockerfile")) {
        return true;
    }
    const std::string whole = path.generic_string();
    if (whole == "LICENSE.txt" || whole == "README.txt") {
        return true;
    }
    // The extension runs from the last dot of the name; a name whose only dot
    // leads it (".md") has none.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return false;
    }
    const std::string extension = name.substr(dot);
    constexpr const char* kDevelopmentExtensions[] = {".md",  ".in", ".pdb", ".ilk", ".py",
                                                      ".sh",  ".ps1", ".bat", ".cmd"};
    if (std::any_of(std::begin(kDevelopmentExtensions), std::end(kDevelopmentExtensions),
                    [&extension](const char* e) { return extension == e; })) {
        return true;
    }
    // Code, build scripts and the authoring scripts that generate content
    // (Art/make_models.py) stay out wherever they lie and however the
    // extension is spelt.
    constexpr const char* kCodeExtensions[] = {".c",   ".cc",  ".cpp", ".cxx", ".h",  ".hh", ".hpp", ".hxx",
                                               ".inl", ".ipp", ".cmake", ".py", ".sh", ".ps1", ".bat", ".cmd"};
    const std::string lower = Lower(extension);
    return std::any_of(std::begin(kCodeExtensions), std::end(kCodeExtensions),
                       [&lower](const char* e) { return lower == e; });
}

}  // namespace kavo::tools
