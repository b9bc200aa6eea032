#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/editor/visual_script_graph.h"

namespace kavo::editor {

/// Limits of a graph file; larger files are refused.
inline constexpr std::size_t kMaxGraphFileNodes = 4096;
inline constexpr std::size_t kMaxGraphFileLinks = 16384;
/// A node's "text" (a variable name) is hashed and compared on every access.
inline constexpr std::size_t kMaxGraphFileTextBytes = 64;

/// Reads a ".kavograph" file through the file system as content. Null, with
/// one log line naming the file and the reason, when the path is unsafe or
/// not a graph file, the file cannot be read, or its contents are refused.
[[nodiscard]] std::unique_ptr<VisualScriptGraph> LoadVisualScriptGraph(const std::string& path);

/// Builds a graph from the JSON text of a graph file: {"version": 1,
/// "nodes": [{"id", "kind", "inputs", "outputs", "value"?, "text"?}],
/// "links": [[from node, from pin, to node, to pin], ...]}. Null, with one log
/// line naming `name` and the reason, when the text is refused. The graph
/// takes `name` as its own.
[[nodiscard]] std::unique_ptr<VisualScriptGraph> ParseVisualScriptGraph(std::string_view text,
                                                                       std::string_view name);

}  // namespace kavo::editor
