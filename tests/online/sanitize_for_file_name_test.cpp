// File-name form of user ids and slot names.
#include <gtest/gtest.h>

#include <string>

#include "engine/online/sanitize_for_file_name.h"

namespace kavo::online {
namespace {

TEST(SanitizeForFileNameTest, MapsEachByteAndNeverNamesAFolderOrItsParent) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", "_"},
        {"a/b", "a_b"},
        {"~x", "_x"},
        {"\xc3\xa9", "__"},
        {"a b", "a_b"},
        {"a\\b", "a_b"},
        {"../x", ".._x"},
        {"Az09-._", "Az09-._"},
        {std::string("a\0b", 3), "a_b"},
        {".", "_"},
        {"..", "__"},
        {"...", "___"},
        {".a.", ".a."},
        {"/", "_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(SanitizeForFileName(c.in), c.out);
    }
}

}  // namespace
}  // namespace kavo::online
