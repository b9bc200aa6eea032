#pragma once

#include <string>
#include <vector>

namespace kavo::test {

/// Expects every piece in the text (a log, say), each after the one before;
/// names the first piece that is missing or out of order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& pieces);

}  // namespace kavo::test
