/*
 * Turns the JSON text of a graph file into a VisualScriptGraph, or into null and one warning.
 * Loading checks the path and its extension, reads a bounded number of bytes and hands them to the
 * parser, which checks the document and then adds nodes and links in file order. The helpers log
 * nothing: a reason travels up as a Refusal and the parser logs it with the graph's name. A
 * refusal can leave the graph half filled, so the parser discards it whole.
 */
#include "engine/editor/visual_script_graph_file.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/core/files/content_path.h"
#include "engine/core/files/vfs.h"
#include "engine/core/log.h"

namespace kavo::editor {

using core::Log;
using core::LogLevel;

namespace {

using nlohmann::json;

constexpr std::string_view kExtension = ".kavograph";
// Far above any graph within the node and link limits; a bigger file is
// refused before it is held in memory.
constexpr std::uint64_t kMaxGraphFileBytes = 16ull << 20;

// Why a file was refused; empty while it is fine.
struct Refusal {
    // Must never be left empty for a refusal, since an empty reason counts as success.
    std::string reason;
    [[nodiscard]] bool Failed() const { return !reason.empty(); }
};

// Accepts only what the JSON library stores as an unsigned integer, so -1 and 1.0 give none. The
// value is read as 64 bits and compared before narrowing: 4294967295 passes, 4294967296 gives none
// instead of wrapping to 0.
std::optional<std::uint32_t> ReadU32(const json& value) {
    if (!value.is_number_unsigned()) {
        return std::nullopt;
    }
    const std::uint64_t n = value.get<std::uint64_t>();
    if (n > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

// A JSON number as a float; none when it is out of the float range, so a huge
// number is refused rather than turned into infinity.
std::optional<float> ReadFloat(const json& value) {
    if (!value.is_number()) {
        return std::nullopt;
    }
    const double d = value.get<double>();
    // Compared while still a double, before the cast could overflow: 1e39 is above the float
    // maximum of about 3.4e38 and gives none.
    if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
        return std::nullopt;
    }
    return static_cast<float>(d);
}

// The JSON type alone picks the value's type: true becomes a bool, 2 a float, [1, 2, 3] a Vec3 and
// [1, 2, 3, 4] a Vec4. Null, objects and arrays of other lengths give none, and so does an array
// with one component that is no float.
std::optional<VisualScriptValue> ReadConstant(const json& value) {
    if (value.is_boolean()) {
        return VisualScriptValue::MakeBool(value.get<bool>());
    }
    if (value.is_string()) {
        return VisualScriptValue::MakeString(value.get<std::string>());
    }
    if (value.is_number()) {
        const auto f = ReadFloat(value);
        return f ? std::optional(VisualScriptValue::MakeFloat(*f)) : std::nullopt;
    }
    if (value.is_array() && (value.size() == 3 || value.size() == 4)) {
        float f[4] = {};
        for (std::size_t i = 0; i < value.size(); ++i) {
            const auto component = ReadFloat(value[i]);
            if (!component) {
                return std::nullopt;
            }
            f[i] = *component;
        }
        return value.size() == 3 ? VisualScriptValue::MakeVec3({f[0], f[1], f[2]})
                                 : VisualScriptValue::MakeVec4(f[0], f[1], f[2], f[3]);
    }
    return std::nullopt;
}

// Keeps the pins in file order, because nodes address their pins by index. A missing key is fine
// and leaves the list empty; false means the key is no array or holds a bad id, and pins may then
// be partly filled.
bool ReadPins(const json& node, const char* key, std::vector<VisualScriptPin>& pins) {
    const auto it = node.find(key);
    if (it == node.end()) {
        return true;  // a node without pins of this side
    }
    if (!it->is_array()) {
        return false;
    }
    pins.reserve(it->size());
    for (const json& pin : *it) {
        const auto id = ReadU32(pin);
        if (!id) {
            return false;
        }
        pins.push_back({*id});
    }
    return true;
}

// Checks one array element and adds it to the graph. Kind, constant and text go into tables keyed
// by the node's id, and the node itself is appended last. `index` is the place in the "nodes"
// array, used in messages because the id may be what is wrong.
Refusal ReadNode(const json& node, std::size_t index, VisualScriptGraph& graph) {
    const std::string where = "node " + std::to_string(index);
    if (!node.is_object()) {
        return {where + " is not an object"};
    }
    const auto idIt = node.find("id");
    const auto id = idIt == node.end() ? std::nullopt : ReadU32(*idIt);
    if (!id) {
        return {where + ": \"id\" must be an unsigned 32-bit integer"};
    }
    const auto kindIt = node.find("kind");
    if (kindIt == node.end() || !kindIt->is_number_unsigned()) {
        return {where + ": \"kind\" must be an unsigned integer"};
    }
    // The table stores kinds in one byte, so this must come before the cast below: 256 would
    // otherwise become kind 0.
    if (kindIt->get<std::uint64_t>() > 255) {
        return {where + ": unknown kind " + std::to_string(kindIt->get<std::uint64_t>())};
    }
    VisualScriptNode out;
    out.id = *id;
    if (!ReadPins(node, "inputs", out.inputs) || !ReadPins(node, "outputs", out.outputs)) {
        return {where + ": \"inputs\" and \"outputs\" must be arrays of unsigned 32-bit pin ids"};
    }
    graph.nodeKinds[*id] = static_cast<std::uint8_t>(kindIt->get<std::uint64_t>());
    if (const auto valueIt = node.find("value"); valueIt != node.end()) {
        const auto constant = ReadConstant(*valueIt);
        if (!constant) {
            return {where + ": \"value\" must be a number, a bool, three or four numbers, or a string"};
        }
        graph.constants[*id] = *constant;
    }
    if (const auto textIt = node.find("text"); textIt != node.end()) {
        if (!textIt->is_string()) {
            return {where + ": \"text\" must be a string"};
        }
        if (textIt->get_ref<const std::string&>().size() > kMaxGraphFileTextBytes) {
            return {where + ": \"text\" is longer than " + std::to_string(kMaxGraphFileTextBytes) + " bytes"};
        }
        graph.texts[*id] = textIt->get<std::string>();
    }
    graph.nodes.push_back(std::move(out));
    return {};
}

Refusal ReadGraph(const json& doc, VisualScriptGraph& graph) {
    if (!doc.is_object()) {
        return {"not a JSON object"};
    }
    const auto version = doc.find("version");
    // The number must be an unsigned integer, so 1.0 and "1" are refused as well as 2.
    if (version == doc.end() || !version->is_number_unsigned() || version->get<std::uint64_t>() != 1) {
        return {"\"version\" must be 1"};
    }
    const auto nodes = doc.find("nodes");
    if (nodes == doc.end() || !nodes->is_array()) {
        return {"\"nodes\" must be an array"};
    }
    // Both counts are checked before the first node is read, so the reserves below stay bounded
    // and an oversized document is refused early. Exactly kMaxGraphFileNodes nodes still pass.
    if (nodes->size() > kMaxGraphFileNodes) {
        return {"more than " + std::to_string(kMaxGraphFileNodes) + " nodes"};
    }
    const auto links = doc.find("links");
    if (links != doc.end() && !links->is_array()) {
        return {"\"links\" must be an array"};
    }
    if (links != doc.end() && links->size() > kMaxGraphFileLinks) {
        return {"more than " + std::to_string(kMaxGraphFileLinks) + " links"};
    }
    graph.nodes.reserve(nodes->size());
    for (std::size_t i = 0; i < nodes->size(); ++i) {
        if (Refusal refusal = ReadNode((*nodes)[i], i, graph); refusal.Failed()) {
            return refusal;
        }
    }
    // "links" may be left out, unlike "nodes"; the graph then has nodes only.
    if (links == doc.end()) {
        return {};
    }
    graph.links.reserve(links->size());
    for (std::size_t i = 0; i < links->size(); ++i) {
        const json& link = (*links)[i];
        std::uint32_t v[4] = {};
        // A wrong shape skips the loop, and the first bad number ends it, so the 0 stored for that
        // number never reaches a link. [1, 10, 2, 20] joins pin 10 of node 1 to pin 20 of node 2.
        // Whether those nodes exist is not checked here; the graph's index marks an end without a
        // node.
        bool ok = link.is_array() && link.size() == 4;
        for (std::size_t k = 0; ok && k < 4; ++k) {
            const auto n = ReadU32(link[k]);
            ok = n.has_value();
            v[k] = n.value_or(0);
        }
        if (!ok) {
            return {"link " + std::to_string(i) + " must be four unsigned 32-bit integers"};
        }
        graph.links.push_back({v[0], v[1], v[2], v[3]});
    }
    return {};
}

}  // namespace

std::unique_ptr<VisualScriptGraph> ParseVisualScriptGraph(std::string_view text, std::string_view name) {
    // With exceptions off, broken JSON comes back as a discarded value, which has to be tested
    // before anything reads the document. Comments in the text are skipped.
    const json doc = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false,
                                 /*ignore_comments=*/true);
    if (doc.is_discarded()) {
        Log(LogLevel::Warning, "Scripting", "Visual script graph '{}' refused: not valid JSON", name);
        return nullptr;
    }
    auto graph = std::make_unique<VisualScriptGraph>();
    if (const Refusal refusal = ReadGraph(doc, *graph); refusal.Failed()) {
        Log(LogLevel::Warning, "Scripting", "Visual script graph '{}' refused: {}", name, refusal.reason);
        return nullptr;
    }
    graph->name = name;
    return graph;
}

std::unique_ptr<VisualScriptGraph> LoadVisualScriptGraph(const std::string& path) {
    if (!core::IsSafeContentPath(path)) {
        Log(LogLevel::Warning, "Scripting", "Visual script graph '{}' refused: not a path inside the content", path);
        return nullptr;
    }
    // The length test must come first: for a path shorter than the extension the subtraction would
    // wrap around, and compare throws on a start past the end. The match is case-sensitive.
    if (path.size() < kExtension.size() || path.compare(path.size() - kExtension.size(), kExtension.size(),
                                                        kExtension) != 0) {
        Log(LogLevel::Warning, "Scripting", "Visual script graph '{}' refused: not a {} file", path, kExtension);
        return nullptr;
    }
    const auto bytes = core::VFS::Get().ReadFile(path, core::VfsPathSource::Content, kMaxGraphFileBytes);
    if (!bytes) {
        Log(LogLevel::Warning, "Scripting", "Visual script graph '{}' refused: missing, unreadable or larger than 16 MiB", path);
        return nullptr;
    }
    // The view borrows `bytes`, which lives until the parser has returned; the graph holds its own
    // copies of the strings.
    return ParseVisualScriptGraph(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), path);
}

}  // namespace kavo::editor
