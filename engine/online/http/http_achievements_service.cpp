#include "engine/online/http/http_achievements_service.h"

#include <exception>

#include "engine/online/private/achievement_state_record.h"
#include "engine/online/private/http_online_provider_impl.h"
#include "engine/online/private/json_fields.h"

namespace kavo::online {

void HttpAchievementsService::Define(const AchievementDefinition& definition) {
    if (!definition.id.empty()) {
        m_definitions[definition.id] = definition;
    }
}

std::vector<AchievementDefinition> HttpAchievementsService::Definitions() {
    std::vector<AchievementDefinition> list;
    list.reserve(m_definitions.size());
    for (const auto& [id, definition] : m_definitions) {
        list.push_back(definition);
    }
    return list;
}

const AchievementDefinition* HttpAchievementsService::Find(std::string_view id) const {
    const auto found = m_definitions.find(id);
    return found == m_definitions.end() ? nullptr : &found->second;
}

bool HttpAchievementsService::Unlock(std::string_view id) {
    const AchievementDefinition* definition = Find(id);
    if (definition == nullptr || !m_impl->HasToken()) {
        return false;
    }
    const nlohmann::json body = {{"id", definition->id}, {"maxProgress", definition->maxProgress}};
    return m_impl->PostJson("/achievements/unlock", body).has_value();
}

bool HttpAchievementsService::SetProgress(std::string_view id, std::uint32_t progress) {
    const AchievementDefinition* definition = Find(id);
    if (definition == nullptr || !m_impl->HasToken()) {
        return false;
    }
    const nlohmann::json body = {
        {"id", definition->id}, {"progress", progress}, {"maxProgress", definition->maxProgress}};
    return m_impl->PostJson("/achievements/progress", body).has_value();
}

std::map<std::string, AchievementState, std::less<>> HttpAchievementsService::FetchStates() {
    if (!m_impl->HasToken()) {
        return {};
    }
    const std::optional<nlohmann::json> answer = m_impl->GetJson("/achievements/state");
    if (!answer) {
        return {};
    }
    // A malformed answer gives no states rather than some of them.
    std::map<std::string, AchievementState, std::less<>> states;
    try {
        for (const nlohmann::json& element : ReadArrayField(*answer, "states")) {
            AchievementState state = ReadAchievementStateRecord(element);
            states[state.id] = std::move(state);
        }
    } catch (const std::exception&) {
        return {};
    }
    return states;
}

bool HttpAchievementsService::IsUnlocked(std::string_view id) {
    const auto states = FetchStates();
    const auto found = states.find(id);
    return found != states.end() && found->second.unlocked;
}

std::uint32_t HttpAchievementsService::Progress(std::string_view id) {
    const auto states = FetchStates();
    const auto found = states.find(id);
    return found == states.end() ? 0 : found->second.progress;
}

std::vector<AchievementState> HttpAchievementsService::States() {
    const auto states = FetchStates();
    std::vector<AchievementState> list;
    list.reserve(m_definitions.size());
    for (const auto& [id, definition] : m_definitions) {
        const auto found = states.find(id);
        if (found != states.end()) {
            list.push_back(found->second);
            list.back().id = id;
        } else {
            list.push_back(AchievementState{id, 0, false, 0});
        }
    }
    return list;
}

}  // namespace kavo::online
