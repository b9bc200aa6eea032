/*
 * Helpers that check a text by repeated searches from a moving position.
 */
#include "tests/common/text_order.h"

#include <gtest/gtest.h>

namespace kavo::test {

void ExpectInOrder(const std::string& text, const std::vector<std::string>& pieces) {
    std::size_t pos = 0;
    for (const std::string& piece : pieces) {
        const std::size_t found = text.find(piece, pos);
        // A failed assertion leaves only this function; the calling test goes on.
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece << "\n" << text;
        pos = found + piece.size();
    }
}

std::size_t CountOf(const std::string& text, const std::string& fragment) {
    std::size_t n = 0;
    // Advancing by one finds overlaps: "aa" occurs twice in "aaa".
    for (std::size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace kavo::test
