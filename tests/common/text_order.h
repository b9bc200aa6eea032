#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kavo::test {

/// Fails the current test unless every piece appears in the text, each after
/// the end of the one before it.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& pieces);

/// How often a fragment occurs in a text (overlapping occurrences count).
[[nodiscard]] std::size_t CountOf(const std::string& text, const std::string& fragment);

}  // namespace kavo::test
