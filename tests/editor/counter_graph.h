#pragma once

namespace kavo::test {

/// A graph file that counts: Tick -> n = n + 1 -> print n, so each tick
/// prints the next whole number from 1.
inline constexpr const char* kCounterGraph = R"({
  "version": 1,
  "nodes": [
    {"id": 1, "kind": 0, "outputs": [15]},
    {"id": 2, "kind": 16, "inputs": [20, 21], "outputs": [25], "text": "n"},
    {"id": 3, "kind": 17, "outputs": [35], "text": "n"},
    {"id": 4, "kind": 32, "outputs": [45], "value": 1},
    {"id": 5, "kind": 18, "inputs": [50, 51], "outputs": [55]},
    {"id": 6, "kind": 9, "inputs": [60, 61], "outputs": [65]},
    {"id": 7, "kind": 17, "outputs": [75], "text": "n"}
  ],
  "links": [[1, 15, 2, 20], [3, 35, 5, 50], [4, 45, 5, 51], [5, 55, 2, 21], [2, 25, 6, 60], [7, 75, 6, 61]]
})";

}  // namespace kavo::test
