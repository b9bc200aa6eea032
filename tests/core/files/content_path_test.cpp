/*
 * Checks the two path helpers: one decides whether a content path stays inside its root, the other
 * only rewrites separators and resolves nothing.
 */
#include "engine/core/files/content_path.h"

#include <gtest/gtest.h>

#include <string>

namespace kavo::core {
namespace {

TEST(ContentPathTest, RefusesAbsoluteAndEscapingPaths) {
    // For relative paths the running depth counts, not the mere presence of dots: a/../b.txt ends
    // below the root and passes, while a/./../.. goes 1, 1, 0, -1 and fails.
    const struct {
        std::string path;
        bool safe;
    } cases[] = {
        {"Scenes/main.json", true},
        {"a/../b.txt", true},
        {"./a/./b", true},
        {"a\\b\\c.png", true},
        {"..hidden/file", true},
        {"", false},
        {"/etc/passwd", false},
        {"\\server\\share", false},
        {"C:/Windows/win.ini", false},
        {"c:evil", false},
        {"../outside", false},
        {"a/../../outside", false},
        {"a\\..\\..\\outside", false},
        {"a/./../..", false},
        {std::string("ok\0/../../x", 11), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSafeContentPath(c.path), c.safe) << c.path;
    }
}

TEST(ContentPathTest, NormalizeTurnsOnlyBackslashes) {
    EXPECT_EQ(NormalizeVfsPath("A\\b/./C\\..\\d.TXT"), "A/b/./C/../d.TXT");
}

}  // namespace
}  // namespace kavo::core
