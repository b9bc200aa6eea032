#include "projects/OrlithHold/Source/profile/official_server.h"

#include <gtest/gtest.h>

#include <string>

namespace orlith {
namespace {

const std::string kKey64 = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";

TEST(OfficialServer, ReadsTheOfficialEntryAndChecksItsKey) {
    const struct {
        std::string text;
        OnlineConfigRead read;
        const char* name;
        const char* address;
        std::string key;
    } cases[] = {
        {R"({"official": {"name": "EU", "address": "eu.example:27020", "key": ")" + kKey64 + R"("}})",
         OnlineConfigRead::Read, "EU", "eu.example:27020", kKey64},
        // Comments are allowed; a missing name reads as "Public server", a missing key as none.
        {"// servers\n{\"official\": {/* the one */ \"address\": \"h\"}}", OnlineConfigRead::Read, "Public server",
         "h", ""},
        // A key of 62 digits, or 64 characters that are not all hex, hides the row but keeps name and key.
        {R"({"official": {"name": "N", "address": "h", "key": ")" + kKey64.substr(2) + R"("}})",
         OnlineConfigRead::BadKey, "N", "", kKey64.substr(2)},
        {R"({"official": {"address": "h", "key": ")" + std::string(64, 'g') + R"("}})", OnlineConfigRead::BadKey,
         "Public server", "", std::string(64, 'g')},
        // Members that are not strings count as absent: no address, no row, no exception.
        {R"({"official": {"name": 5, "address": ["h"], "key": {"k": 1}}})", OnlineConfigRead::Read, "Public server",
         "", ""},
        {R"({"official": {"address": "h", "key": 7}})", OnlineConfigRead::Read, "Public server", "h", ""},
    };
    for (const auto& c : cases) {
        OfficialServer official;
        EXPECT_EQ(ParseOnlineConfig(c.text, official), c.read) << c.text;
        EXPECT_EQ(official.name, c.name) << c.text;
        EXPECT_EQ(official.address, c.address) << c.text;
        EXPECT_EQ(official.key, c.key) << c.text;
    }
}

TEST(OfficialServer, AnythingButAnOfficialObjectChangesNothing) {
    for (const char* text : {"", "[1]", "{\"official\": \"h\"}", "{\"other\": {}}", "{\"official\": {", "null"}) {
        OfficialServer official{"kept", "kept:1", ""};
        EXPECT_EQ(ParseOnlineConfig(text, official), OnlineConfigRead::Ignored) << text;
        EXPECT_EQ(official.name, "kept");
        EXPECT_EQ(official.address, "kept:1");
    }
}

}  // namespace
}  // namespace orlith
