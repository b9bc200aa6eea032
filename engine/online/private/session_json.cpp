/*
 * Converts sessions between their structs and JSON, in the spelling chosen by `form`. Writing runs
 * from SessionToJson into SessionSettingsToJson; reading runs from SessionFromJson into
 * SettingsFromJson. On reading, Container decides whether a settings, member or custom-settings
 * container of the wrong type is skipped or thrown on. Scalar members go through the json_fields
 * readers, which throw on a wrong type in both forms.
 */
#include "engine/online/private/session_json.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "engine/online/private/json_fields.h"

namespace kavo::online {
namespace {

// Used for writing and for the comparison on reading, so the two directions cannot drift apart.
const char* VisibilityText(SessionVisibility visibility, SessionJsonForm form) {
    const bool inviteOnly = visibility == SessionVisibility::InviteOnly;
    if (form == SessionJsonForm::File) {
        return inviteOnly ? "inviteOnly" : "public";
    }
    return inviteOnly ? "InviteOnly" : "Public";
}

// The member `key` when it is a container of the wanted kind. The file
// treats another type as absent; the wire calls the answer malformed.
const nlohmann::json* Container(const nlohmann::json& object, const char* key, bool wantObject, SessionJsonForm form) {
    const auto it = object.find(key);
    if (it == object.end()) {
        return nullptr;
    }
    if (wantObject ? it->is_object() : it->is_array()) {
        return &*it;
    }
    if (form == SessionJsonForm::File) {
        return nullptr;
    }
    throw std::runtime_error(std::string("\"") + key + "\" has the wrong JSON type");
}

SessionSettings SettingsFromJson(const nlohmann::json& object, SessionJsonForm form) {
    SessionSettings settings;
    settings.gameMode = ReadStringField(object, "gameMode");
    settings.mapName = ReadStringField(object, "mapName");
    // ReadUnsignedField answers 0 for a missing key, so the check is what keeps the struct's own
    // default. The 32-bit bound makes the narrowing cast lossless.
    if (object.contains("maxPlayers")) {
        settings.maxPlayers =
            static_cast<std::uint32_t>(ReadUnsignedField(object, "maxPlayers", std::numeric_limits<std::uint32_t>::max()));
    }
    const std::string visibility = object.contains("visibility") ? ReadStringField(object, "visibility") : "";
    // The match is exact and depends on the form: "InviteOnly" read as File differs from
    // "inviteOnly" and gives Public, as does a missing or unknown text.
    settings.visibility = visibility == VisibilityText(SessionVisibility::InviteOnly, form) ? SessionVisibility::InviteOnly
                                                                                          : SessionVisibility::Public;
    if (const nlohmann::json* custom = Container(object, "customSettings", true, form)) {
        for (const auto& [key, value] : custom->items()) {
            // Thrown in both forms: the File form's tolerance covers the container itself, not the
            // entries inside it.
            if (!value.is_string()) {
                throw std::runtime_error("custom setting \"" + key + "\" is not a string");
            }
            settings.customSettings.emplace(key, value.get<std::string>());
        }
    }
    return settings;
}

}  // namespace

nlohmann::json SessionSettingsToJson(const SessionSettings& settings, SessionJsonForm form) {
    // Starting from an explicit object makes empty settings come out as {}; a default-constructed
    // value would be null.
    nlohmann::json custom = nlohmann::json::object();
    for (const auto& [key, value] : settings.customSettings) {
        custom[key] = value;
    }
    return {{"customSettings", std::move(custom)},
            {"gameMode", settings.gameMode},
            {"mapName", settings.mapName},
            {"maxPlayers", settings.maxPlayers},
            {"visibility", VisibilityText(settings.visibility, form)}};
}

nlohmann::json SessionToJson(const OnlineSession& session, SessionJsonForm form) {
    // An explicit array for the same reason: a session without members is written as [], not null.
    nlohmann::json members = nlohmann::json::array();
    for (const SessionMember& m : session.members) {
        members.push_back({{"displayName", m.displayName}, {"isHost", m.isHost}, {"uid", m.uid}});
    }
    return {{"createdAt", session.createdAt},
            {"id", session.id},
            {"members", std::move(members)},
            {"settings", SessionSettingsToJson(session.settings, form)}};
}

OnlineSession SessionFromJson(const nlohmann::json& value, SessionJsonForm form) {
    if (!value.is_object()) {
        throw std::runtime_error("a session is not a JSON object");
    }
    OnlineSession session;
    session.id = ReadUnsignedField(value, "id", std::numeric_limits<std::uint64_t>::max());
    session.createdAt = ReadSignedField(value, "createdAt");
    // When Container gives nullptr, the settings keep the defaults of their struct.
    if (const nlohmann::json* settings = Container(value, "settings", true, form)) {
        session.settings = SettingsFromJson(*settings, form);
    }
    if (const nlohmann::json* members = Container(value, "members", false, form)) {
        // An entry that is not an object throws from ReadStringField in either form, so one bad
        // member fails the whole session.
        for (const nlohmann::json& m : *members) {
            session.members.push_back(
                SessionMember{ReadStringField(m, "uid"), ReadStringField(m, "displayName"), ReadBoolField(m, "isHost", false)});
        }
    }
    return session;
}

}  // namespace kavo::online
