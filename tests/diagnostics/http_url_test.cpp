// Splitting user-given endpoint URLs into scheme, host, port and path.
#include <gtest/gtest.h>

#include <string>

#include "engine/diagnostics/http_url.h"

namespace kavo::diagnostics {
namespace {

// For a refused URL the other fields are compared too: the strings must be empty and the port 0,
// so a half-parsed result fails.
struct UrlCase {
    std::string url;
    bool valid;
    std::string scheme;
    std::string host;
    unsigned port;
    std::string path;
};

TEST(HttpUrlTest, ParsesAndRefusesByTheTable) {
    // The port is read as a number prefix: a blank and a plus sign may lead and trailing letters
    // are dropped, so "80abc" gives 80 and " +65535" gives 65535, but the value must lie in 1 to
    // 65535. Without a port the scheme decides, 80 or 443. A question mark does not end the host,
    // so "user@h?q" is all host and the path becomes "/". Schemes match in lower case only.
    const UrlCase cases[] = {
        {"http://example.com/upload", true, "http", "example.com", 80, "/upload"},
        {"https://example.com", true, "https", "example.com", 443, "/"},
        {"http://h:8080/api/crash?x=1&y=%20#f", true, "http", "h", 8080, "/api/crash?x=1&y=%20#f"},
        {"http://h:80abc/p", true, "http", "h", 80, "/p"},
        {"http://h: +65535", true, "http", "h", 65535, "/"},
        {"http://user@h?q", true, "http", "user@h?q", 80, "/"},
        {"http://h:1", true, "http", "h", 1, "/"},
        {"http://h:0/", false, "", "", 0, ""},
        {"http://h:65536/", false, "", "", 0, ""},
        {"http://h:-80/", false, "", "", 0, ""},
        {"http://h:99999999999/", false, "", "", 0, ""},
        {"http://h:/x", false, "", "", 0, ""},
        {"http://h:abc", false, "", "", 0, ""},
        {"http://:80/", false, "", "", 0, ""},
        {"ftp://h/", false, "", "", 0, ""},
        {"HTTP://h/", false, "", "", 0, ""},
        {"h/no-scheme", false, "", "", 0, ""},
        {"http:///x", false, "", "", 0, ""},
        {"http://", false, "", "", 0, ""},
        {"http://[::1]:80/", false, "", "", 0, ""},
        {"ab", false, "", "", 0, ""},
        {"", false, "", "", 0, ""},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        const ParsedHttpUrl parsed = ParseHttpUrl(c.url);
        EXPECT_EQ(parsed.valid, c.valid);
        EXPECT_EQ(parsed.scheme, c.scheme);
        EXPECT_EQ(parsed.host, c.host);
        EXPECT_EQ(parsed.port, c.port);
        EXPECT_EQ(parsed.path, c.path);
    }
}

}  // namespace
}  // namespace kavo::diagnostics
