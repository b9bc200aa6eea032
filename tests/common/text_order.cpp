#include "tests/common/text_order.h"

#include <gtest/gtest.h>

namespace kavo::test {

void ExpectInOrder(const std::string& text, const std::vector<std::string>& pieces) {
    std::size_t pos = 0;
    for (const std::string& piece : pieces) {
        const std::size_t found = text.find(piece, pos);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece << "\n" << text;
        pos = found + piece.size();
    }
}

}  // namespace kavo::test
