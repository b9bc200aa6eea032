#include "engine/diagnostics/url_for_log.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kavo::diagnostics {
namespace {

// What may be logged of a URL: never its user information, query or
// fragment, whatever shape the text has.
TEST(UrlForLogTest, UserInformationQueryAndFragmentNeverShow) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://host/upload", "http://host/upload"},
        {"https://host:8443", "https://host:8443"},
        {"https://user:pass@host:8443/api/v1", "https://host:8443/api/v1"},
        {"http://user@host/", "http://host/"},
        {"http://us@er:p@ss@host/x", "http://host/x"},  // an "@" inside the password
        {"http://host/up?token=secret", "http://host/up"},
        {"http://host/up#frag", "http://host/up"},
        {"http://host?token=secret", "http://host"},  // a query with no path
        {"http://u:p@host?token=secret#f", "http://host"},
        {"http://host/a@b/c", "http://host/a@b/c"},  // an "@" in the path is no user
        {"http://[::1]:80/x?k=v", "http://[::1]:80/x"},
        // Malformed: no scheme, no host, nothing but a secret.
        {"user:pass@host/path?k=v", "host/path"},
        {"notaurl", "notaurl"},
        {"ftp://me:pw@files/x;type=a?y", "ftp://files/x;type=a"},
        {"http://", "http://"},
        {"://@", "://"},
        {"?only=query", ""},
        {"", ""},
    };
    for (const auto& [url, shown] : cases) {
        EXPECT_EQ(UrlForLog(url), shown) << url;
    }
}

// A logged console line keeps every word as typed except the secrets inside
// its URLs, wherever the URL stands and whatever separates the words.
TEST(UrlForLogTest, CommandLinesLoseOnlyTheSecretsOfTheirUrls) {
    const std::pair<std::string, std::string> cases[] = {
        {"crash.drain https://u:pw@host/up?token=x", "crash.drain https://host/up"},
        {"online connect http://host:8080/v1?key=k extra", "online connect http://host:8080/v1 extra"},
        {"a  http://u:p@h/x\tb", "a  http://h/x\tb"},
        {"reply\nposted to http://h/x?token=t\n", "reply\nposted to http://h/x\n"},
        {"r.taa.sharp 0.5", "r.taa.sharp 0.5"},
        {"say user:pw@host?k=v", "say user:pw@host?k=v"},  // no scheme: no URL, typed text stays
        {"", ""},
        {"   ", "   "},
    };
    for (const auto& [line, shown] : cases) {
        EXPECT_EQ(CommandLineForLog(line), shown) << line;
    }
}

}  // namespace
}  // namespace kavo::diagnostics
