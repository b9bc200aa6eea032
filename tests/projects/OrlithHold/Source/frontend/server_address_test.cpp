/*
 * Runs a table of address strings through ParseServerAddress, checking which are accepted and what
 * host and port the accepted ones yield.
 */
#include "projects/OrlithHold/Source/frontend/server_address.h"

#include <gtest/gtest.h>

#include <string>

namespace orlith {
namespace {

TEST(ServerAddress, HostAndPortRules) {
    const struct {
        const char* text;
        bool valid;
        const char* host;
        // Text without a colon must yield 27015; an explicit port must be 1 to 65535, and leading
        // zeros are dropped, so "00080" gives 80.
        std::uint16_t port;
    } cases[] = {
        {"example.org", true, "example.org", 27015},
        {"10.0.0.2:27020", true, "10.0.0.2", 27020},
        {"h:1", true, "h", 1},
        {"h:65535", true, "h", 65535},
        {"h:00080", true, "h", 80},
        {"h:0", false, "", 0},
        {"h:65536", false, "", 0},
        {"h:123456", false, "", 0},
        {"h:", false, "", 0},
        {":27015", false, "", 0},
        {"", false, "", 0},
        {"h:80:90", false, "", 0},  // everything after the first colon is the port
        {"h:-1", false, "", 0},
        {"h:+80", false, "", 0},
    };
    for (const auto& c : cases) {
        const std::optional<ServerAddress> address = ParseServerAddress(c.text);
        // Fatal on a mismatch, so the optional is never dereferenced empty below, but the
        // remaining rows are then not run.
        ASSERT_EQ(address.has_value(), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(address->host, c.host) << c.text;
            EXPECT_EQ(address->port, c.port) << c.text;
        }
    }
}

}  // namespace
}  // namespace orlith
