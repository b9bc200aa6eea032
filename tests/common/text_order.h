#pragma once

#include <string>
#include <vector>

namespace kavo::test {

/// Fails the current test unless every piece appears in the text, each after
/// the end of the one before it.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& pieces);

}  // namespace kavo::test
