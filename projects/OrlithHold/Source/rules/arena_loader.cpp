/*
 * Turns arena JSON text into an ArenaDef, checking types and required fields on the way. LoadArena
 * reads the bytes and hands them to ParseArena, which has Parse walk the sections in a fixed
 * order: name and rules, boxes, orliths, teams, dressing, navigation. The small typed readers
 * throw ParseError at the first bad value, and ParseArena catches it and returns false with the
 * message. The arena is filled in place, so after a failure the sections before the bad one are
 * new and those after it are untouched.
 */
#include "projects/OrlithHold/Source/rules/arena_loader.h"

#include <optional>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "engine/core/files/vfs.h"

namespace orlith {

using json = nlohmann::json;

namespace {

// A failed parse: the reason travels up as the error text.
struct ParseError {
    std::string message;
};

std::string WrongType(const std::string& key) { return "arena.json: '" + key + "' has the wrong type"; }

// The value of the key, null when absent (or when the value is not an object).
const json* Find(const json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    // The pointer looks into the parsed document, so it is valid only as long as the root that
    // ParseArena holds.
    const auto it = object.find(key);
    return it != object.end() ? &*it : nullptr;
}

// A present key must hold a number (booleans are not numbers).
std::optional<float> Number(const json& object, const char* key) {
    const json* value = Find(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    // An explicit JSON null counts as present and fails here; only a missing key lets the caller's
    // value_or supply a default.
    if (!value->is_number()) {
        throw ParseError{WrongType(key)};
    }
    return value->get<float>();
}

// Follows the rule of Number: nullopt for an absent key, an exception for a present value of
// another type.
std::optional<std::string> Text(const json& object, const char* key) {
    const json* value = Find(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throw ParseError{WrongType(key)};
    }
    return value->get<std::string>();
}

// An absent array is empty; anything but an array is a wrong type.
const json& Array(const json& object, const char* key) {
    // Static because a reference to it is returned; a local array would be gone before the
    // caller's loop runs.
    static const json empty = json::array();
    const json* value = Find(object, key);
    if (value == nullptr) {
        return empty;
    }
    if (!value->is_array()) {
        throw ParseError{WrongType(key)};
    }
    return *value;
}

// A 3-float value: an array of exactly three numbers.
bool Vec3(const json* value, glm::vec3& out) {
    // Null is accepted, so callers can pass the result of Find directly and word their own error
    // for a missing or malformed vector.
    if (value == nullptr || !value->is_array() || value->size() != 3) {
        return false;
    }
    // The three components are checked before the output is written, so a failed read leaves it
    // unchanged.
    for (const json& component : *value) {
        if (!component.is_number()) {
            return false;
        }
    }
    out = glm::vec3((*value)[0].get<float>(), (*value)[1].get<float>(), (*value)[2].get<float>());
    return true;
}

// An entry of an object list must be an object.
const json& Entry(const json& entry, const char* list) {
    if (!entry.is_object()) {
        throw ParseError{WrongType(list)};
    }
    return entry;
}

// Appends to the vector, so the caller has to clear it first. An absent list adds nothing, and a
// bad entry throws after the ones before it have been stored.
void ReadBoxes(const json& root, const char* key, std::vector<ArenaBox>& boxes) {
    const json* list = Find(root, key);
    if (list == nullptr) {
        return;
    }
    if (!list->is_array()) {
        throw ParseError{std::string("'") + key + "' must be an array"};
    }
    for (const json& item : *list) {
        const json& entry = Entry(item, key);
        ArenaBox box;
        box.name = Text(entry, "name").value_or("");
        if (!Vec3(Find(entry, "center"), box.center) || !Vec3(Find(entry, "size"), box.size)) {
            throw ParseError{std::string("a '") + key + "' entry needs center and size as [x, y, z]"};
        }
        boxes.push_back(std::move(box));
    }
}

void ReadTeam(const json& entry, const char* defaultName, TeamDef& team) {
    // The name is read first because the errors below quote it.
    team.name = Text(entry, "name").value_or(defaultName);
    team.spawns.clear();
    if (!Vec3(Find(entry, "color"), team.color) || !Vec3(Find(entry, "spire"), team.spire)) {
        throw ParseError{"team '" + team.name + "' needs color and spire"};
    }
    for (const json& spawn : Array(entry, "spawns")) {
        glm::vec3 point;
        if (!Vec3(&spawn, point)) {
            throw ParseError{"team '" + team.name + "' has a bad spawn"};
        }
        team.spawns.push_back(point);
    }
    // An absent list ends here as well as an empty one, so a team that parses has at least one
    // spawn.
    if (team.spawns.empty()) {
        throw ParseError{"team '" + team.name + "' has no spawns"};
    }
}

// Reads the nodes completely before the first edge, because edges name their ends by id and the
// map from id to index must be whole by then. An absent nav section gives an empty graph, which is
// not an error.
void ReadNav(const json& root, std::vector<NavNode>& nodes) {
    static const json emptyObject = json::object();
    const json* navValue = Find(root, "nav");
    if (navValue != nullptr && !navValue->is_object()) {
        throw ParseError{WrongType("nav")};
    }
    const json& nav = navValue != nullptr ? *navValue : emptyObject;
    std::unordered_map<std::string, std::int32_t> indices;
    for (const json& item : Array(nav, "nodes")) {
        const json& entry = Entry(item, "nodes");
        NavNode node;
        const json* id = Find(entry, "id");
        // The type test has to come before get_ref, which throws when the value is not a string.
        if (id == nullptr || !id->is_string() || id->get_ref<const std::string&>().empty() ||
            !Vec3(Find(entry, "position"), node.position)) {
            throw ParseError{"a nav node needs an id and a position"};
        }
        node.id = id->get<std::string>();
        indices[node.id] = static_cast<std::int32_t>(nodes.size());  // a repeated id names the later node
        nodes.push_back(std::move(node));
    }
    for (const json& edge : Array(nav, "edges")) {
        if (!edge.is_array() || edge.size() != 2 || !edge[0].is_string() || !edge[1].is_string()) {
            throw ParseError{"a nav edge must be [\"from\", \"to\"]"};
        }
        const auto from = indices.find(edge[0].get<std::string>());
        const auto to = indices.find(edge[1].get<std::string>());
        if (from == indices.end() || to == indices.end()) {
            throw ParseError{"a nav edge names an unknown node"};
        }
        // An edge is stored at both ends: between nodes 0 and 1, node 0 gets neighbour 1 and node
        // 1 gets neighbour 0. A repeated edge only repeats the neighbours, which does not change
        // the distances FindPath computes.
        nodes[static_cast<std::size_t>(from->second)].neighbours.push_back(to->second);
        nodes[static_cast<std::size_t>(to->second)].neighbours.push_back(from->second);
    }
}

void Parse(ArenaDef& arena, const json& root) {
    // Name and killY return to fixed defaults when absent, whatever the arena held before, unlike
    // the rules that follow.
    arena.name = Text(root, "name").value_or("Arena");
    arena.killY = Number(root, "killY").value_or(-12.0f);
    // A rules value that is not an object is passed over without an error, but a wrong type inside
    // the object still throws.
    if (const json* rules = Find(root, "rules"); rules != nullptr && rules->is_object()) {
        arena.matchSeconds = Number(*rules, "matchSeconds").value_or(arena.matchSeconds);
        arena.spireMax = Number(*rules, "spireMax").value_or(arena.spireMax);
        arena.chargePerOrlithPerSecond =
            Number(*rules, "chargePerOrlithPerSecond").value_or(arena.chargePerOrlithPerSecond);
        arena.captureSeconds = Number(*rules, "captureSeconds").value_or(arena.captureSeconds);
        arena.respawnSeconds = Number(*rules, "respawnSeconds").value_or(arena.respawnSeconds);
    }

    // The readers append, so parsing into an arena that was used before would keep its old boxes
    // without this.
    arena.platforms.clear();
    arena.cover.clear();
    ReadBoxes(root, "platforms", arena.platforms);
    ReadBoxes(root, "cover", arena.cover);
    // Cover may stay empty; platforms may not.
    if (arena.platforms.empty()) {
        throw ParseError{"the arena has no platforms"};
    }

    arena.orliths.clear();
    for (const json& item : Array(root, "orliths")) {
        const json& entry = Entry(item, "orliths");
        OrlithDef orlith;
        orlith.name = Text(entry, "name").value_or("");
        orlith.radius = Number(entry, "radius").value_or(3.5f);
        if (!Vec3(Find(entry, "position"), orlith.position)) {
            throw ParseError{"a orlith needs a position"};
        }
        arena.orliths.push_back(std::move(orlith));
    }
    if (arena.orliths.empty()) {
        throw ParseError{"the arena has no orliths"};
    }

    const json* teams = Find(root, "teams");
    // The lookup goes through Find, not Array, since a missing list is an error here. The position
    // in the list is the team number: the first entry is team 0.
    if (teams == nullptr || !teams->is_array() || teams->size() != 2) {
        throw ParseError{"the arena needs exactly two teams"};
    }
    ReadTeam(Entry((*teams)[0], "teams"), "Amber", arena.teams[0]);
    ReadTeam(Entry((*teams)[1], "teams"), "Azure", arena.teams[1]);

    arena.dressing.clear();
    for (const json& item : Array(root, "dressing")) {
        const json& entry = Entry(item, "dressing");
        DressingDef dressing;
        const json* model = Find(entry, "model");
        if (model == nullptr || !model->is_string() || model->get_ref<const std::string&>().empty() ||
            !Vec3(Find(entry, "position"), dressing.position)) {
            throw ParseError{"a dressing entry needs a model and a position"};
        }
        dressing.model = model->get<std::string>();
        dressing.yaw = Number(entry, "yaw").value_or(0.0f);
        dressing.scale = Number(entry, "scale").value_or(1.0f);
        const json* team = Find(entry, "team");
        // Only a number equal to 0 or 1 tints; 2, 0.5 or a string quietly become 255. The test
        // must stay ahead of the cast, because converting a double such as 300 or -1 to a byte is
        // undefined.
        const bool tinted = team != nullptr && team->is_number() && (team->get<double>() == 0.0 || team->get<double>() == 1.0);
        dressing.team = tinted ? static_cast<std::uint8_t>(team->get<double>()) : std::uint8_t{255};
        arena.dressing.push_back(std::move(dressing));
    }

    arena.navNodes.clear();
    ReadNav(root, arena.navNodes);
}

}  // namespace

bool ParseArena(ArenaDef& arena, const std::string& text, std::string& error) {
    // The arguments mean no callback, no exceptions and comments ignored. A syntax error therefore
    // yields a discarded value, which is not an object and is reported by the next check.
    const json root = json::parse(text, nullptr, false, true);
    if (!root.is_object()) {
        error = "not a JSON object";
        return false;
    }
    try {
        Parse(arena, root);
    } catch (const ParseError& failure) {
        error = failure.message;
        return false;
    } catch (const json::exception& failure) {
        // Every typed read is checked first; this only guards against a read
        // that was missed, so a bad file never escapes as an exception.
        error = std::string("arena.json: ") + failure.what();
        return false;
    }
    return true;
}

bool LoadArena(ArenaDef& arena, const std::string& path, std::string& error) {
    const std::optional<std::vector<std::uint8_t>> bytes = kavo::core::VFS::Get().ReadFile(path);
    if (!bytes) {
        error = "cannot read " + path;
        return false;
    }
    const std::string text(bytes->begin(), bytes->end());
    if (!ParseArena(arena, text, error)) {
        // The path goes in front of the parser's reason, so a missing platform list reads as the
        // path followed by ": the arena has no platforms".
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace orlith
