/*
 * Creates and removes a unique temporary directory per object, and reads, writes and lists the
 * files that tests keep in such places.
 */
#include "tests/common/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace kavo::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavo_test_XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so the path is taken from pattern only
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    // The error-code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void WriteTestFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string ReadTestFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> SortedFileNames(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    std::error_code error;
    // With an error code, a missing folder yields an end iterator, so the loop is skipped.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kavo::test
