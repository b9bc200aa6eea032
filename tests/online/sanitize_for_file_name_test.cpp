// File-name form of user ids and slot names.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/online/sanitize_for_file_name.h"

namespace kavo::online {
namespace {

TEST(SanitizeForFileNameTest, MapsEachIdToItsOwnNameAndNeverNamesAFolderOrItsParent) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", "%"},
        {"a/b", "a%2Fb"},
        {"~x", "%7Ex"},
        {"\xc3\xa9", "%C3%A9"},
        {"a b", "a%20b"},
        {"a\\b", "a%5Cb"},
        {"../x", "..%2Fx"},
        {"Az09-._", "Az09-._"},  // a name of kept bytes keeps the name it always had
        {"dev_user", "dev_user"},
        {std::string("a\0b", 3), "a%00b"},
        {".", "%2E"},
        {"..", "%2E%2E"},
        {"...", "%2E%2E%2E"},
        {".a.", ".a."},
        {"/", "%2F"},
        {"%", "%25"},
        {"%2F", "%252F"},
        {"a\nb\r", "a%0Ab%0D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(SanitizeForFileName(c.in), c.out);
    }
}

// Ids that the old rule folded together, and long ids cut to the limit,
// still get names of their own.
TEST(SanitizeForFileNameTest, DistinctIdsNeverShareANameEvenPastTheLengthLimit) {
    const std::string longKept(300, 'a');
    const std::string longEscaped(200, ':');
    const std::vector<std::string> ids = {
        "bob:smith",
        "bob/smith",
        "bob_smith",
        "bob%3Asmith",
        "bob smith",
        "",
        "_",
        "%",
        ".",
        "%2E",
        longKept,
        longKept + "b",
        longKept + ":",
        longEscaped,
        longEscaped + ":",
        std::string(kMaxIdFileNameBytes, 'z'),
        std::string(kMaxIdFileNameBytes + 1, 'z'),
    };
    std::set<std::string> names;
    for (const std::string& id : ids) {
        const std::string name = SanitizeForFileName(id);
        EXPECT_LE(name.size(), kMaxIdFileNameBytes) << id;
        EXPECT_EQ(name.find('/'), std::string::npos) << id;
        EXPECT_TRUE(names.insert(name).second) << "shared name " << name;
    }
    // Kept whole when the caller refuses long names itself.
    EXPECT_EQ(SanitizeForFileName(longKept, std::string::npos), longKept);
}

}  // namespace
}  // namespace kavo::online
