// The fast JSON reader must give exactly nlohmann's verdict and value,
// number types included, since callers tell signed from unsigned.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/online/private/json_text.h"

namespace kavo::online {
namespace {

// Equal values of equal JSON types all the way down (nlohmann's own ==
// treats 1 and 1u alike, and -0.0 like 0.0).
bool Identical(const nlohmann::json& a, const nlohmann::json& b) {
    // Comparing type() first keeps signed, unsigned and floating numbers apart. Equal sizes also
    // let the branches below walk only `a`: with the same number of keys, finding each key of `a`
    // in `b` proves that `b` has no extra one.
    if (a.type() != b.type() || a.size() != b.size()) {
        return false;
    }
    if (a.is_object()) {
        for (auto it = a.begin(); it != a.end(); ++it) {
            if (!b.contains(it.key()) || !Identical(it.value(), b.at(it.key()))) {
                return false;
            }
        }
        return true;
    }
    if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!Identical(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }
    if (a.is_number_float()) {
        const double x = a.get<double>();
        const double y = b.get<double>();
        // Compares the bits, because 0.0 == -0.0 is true while their sign bits differ.
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    return a == b;
}

TEST(JsonTextTest, GivesNlohmannsVerdictAndValue) {
    const std::string large = "[" + std::string(70000, ' ') + "1]";  // beyond the fast path's size
    const char* const documents[] = {
        R"({"entries":[{"uid":"user-1","score":40},{"uid":"é😀","score":-3}],"pad":"xx"})",
        R"({"a":1,"a":2})", "[0]", "[-0]", "[-0.0]", "[1.0]", "[1e2]", "[-1]", "[1.5e-400]", "[1e-320]",
        "[9223372036854775807]", "[9223372036854775808]", "[18446744073709551615]", "[18446744073709551616]",
        "[-9223372036854775808]", "[-9223372036854775809]", "[123456789012345678901234567890]", "[1E400]",
        R"(["\u0000","\/","\ud83d\ude00"])", "[\"\\ud800\"]", "[\"a\x01\"]", "[\"\t\"]", "[\"\xff\"]",
        "\xef\xbb\xbf{}", " {} ", "{}x", "[1,]", "[01]", "[tru]", "[true,false,null]", R"({"":{}})", "",
        "3", "\"s\"", "nul",
    };
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        // With exceptions turned off, nlohmann returns a discarded value for malformed text
        // instead of throwing, so valid and broken documents can share one loop.
        const nlohmann::json expected = nlohmann::json::parse(text, nullptr, false);
        const std::optional<nlohmann::json> got = ParseJsonText(text);
        // An accepted document must give a value and a refused one must give none. The ASSERT ends
        // the whole test at the first wrong verdict, and the trace above names the document.
        ASSERT_EQ(got.has_value(), !expected.is_discarded());
        if (got) {
            EXPECT_TRUE(Identical(*got, expected)) << got->dump();
        }
    }
    const std::optional<nlohmann::json> big = ParseJsonText(large);
    ASSERT_TRUE(big.has_value());
    // The 70000 spaces are only whitespace between tokens, so the value must equal that of the
    // short "[1]", with the number still unsigned.
    EXPECT_TRUE(Identical(*big, nlohmann::json::parse("[1]")));
}

}  // namespace
}  // namespace kavo::online
