#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kavo::test {

/// A fresh directory under the system temp folder, removed with its contents
/// when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return m_path; }
    [[nodiscard]] std::string Str() const { return m_path.string(); }
    /// Path of a child, as text.
    [[nodiscard]] std::string operator/(const std::string& child) const { return (m_path / child).string(); }

private:
    std::filesystem::path m_path;
};

/// Writes a file (creating parents) for a test fixture.
void WriteTestFile(const std::filesystem::path& path, const std::string& bytes);

/// Reads a whole file; empty when missing.
std::string ReadTestFile(const std::filesystem::path& path);

/// The names of the entries of a folder, sorted; empty when it is missing.
std::vector<std::string> SortedFileNames(const std::filesystem::path& dir);

}  // namespace kavo::test
