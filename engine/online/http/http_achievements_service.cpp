/*
 * Keeps achievement definitions in memory and leaves each user's progress to the backend. Writes
 * post one achievement; reads go through FetchStates, which requests the whole state list every
 * time, since nothing is cached. An achievement must be defined before it can be unlocked or
 * progressed. All backend operations share m_failure: a failure stores its cause there and a
 * success clears it, so it describes only the latest operation.
 */
#include "engine/online/http/http_achievements_service.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "engine/core/log.h"

#include "engine/online/private/achievement_state_record.h"
#include "engine/online/private/http_online_provider_impl.h"
#include "engine/online/private/json_fields.h"

namespace kavo::online {

// A repeated id replaces the earlier definition; an empty id is ignored.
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

// The pointer leads into m_definitions, not to a copy, so a later Define of the same id changes
// what it points to.
const AchievementDefinition* HttpAchievementsService::Find(std::string_view id) const {
    const auto found = m_definitions.find(id);
    return found == m_definitions.end() ? nullptr : &found->second;
}

// Returns false so that callers can fail in one statement. Callers pass log as false for an
// undefined id or a missing sign-in, and true when a request brought no usable answer.
bool HttpAchievementsService::Fail(std::string cause, bool log) {
    if (log) {
        core::Log(core::LogLevel::Warning, "Core", "HttpAchievementsService: {}", cause);
    }
    // Comes after the logging because the move empties the cause.
    m_failure = std::move(cause);
    return false;
}

namespace {

// The cause of an answer that is not what a request asked for, for replies.
std::string AnswerCause(const HttpResult& result) {
    // Checked before the status, which is only used once a request got an answer. Callers come
    // here with an answer they could not use, so a 503 gives "HTTP 503" while a 200 with an
    // unusable body falls through to "malformed answer (HTTP 200)".
    if (!result.ok) {
        return "no answer from the backend";
    }
    if (result.status < 200 || result.status > 299) {
        return "HTTP " + std::to_string(result.status);
    }
    return "malformed answer (HTTP " + std::to_string(result.status) + ")";
}

}  // namespace

// Both local checks come before the request, so an undefined id or a signed-out user costs no
// network traffic.
bool HttpAchievementsService::Unlock(std::string_view id) {
    const AchievementDefinition* definition = Find(id);
    if (definition == nullptr) {
        return Fail("no achievement '" + std::string(id) + "' is defined", false);
    }
    if (!m_impl->HasToken()) {
        return Fail("not signed in", false);
    }
    const nlohmann::json body = {{"id", definition->id}, {"maxProgress", definition->maxProgress}};
    const HttpResult result = m_impl->Send("POST", "/achievements/unlock", HttpOnlineProvider::Impl::DumpCompact(body),
                                           "application/json", std::string());
    if (!HttpOnlineProvider::Impl::ParseJsonResponse(result)) {
        return Fail("unlock " + definition->id + " failed: " + AnswerCause(result), true);
    }
    m_failure.clear();
    return true;
}

bool HttpAchievementsService::SetProgress(std::string_view id, std::uint32_t progress) {
    const AchievementDefinition* definition = Find(id);
    if (definition == nullptr) {
        return Fail("no achievement '" + std::string(id) + "' is defined", false);
    }
    if (!m_impl->HasToken()) {
        return Fail("not signed in", false);
    }
    // The progress is sent as given, without comparing it to maxProgress.
    const nlohmann::json body = {
        {"id", definition->id}, {"progress", progress}, {"maxProgress", definition->maxProgress}};
    const HttpResult result =
        m_impl->Send("POST", "/achievements/progress", HttpOnlineProvider::Impl::DumpCompact(body), "application/json",
                     std::string());
    if (!HttpOnlineProvider::Impl::ParseJsonResponse(result)) {
        return Fail("set-progress " + definition->id + " failed: " + AnswerCause(result), true);
    }
    m_failure.clear();
    return true;
}

// An empty optional means the read failed; an empty map means it succeeded without states, as when
// signed out. Callers must keep the two apart.
std::optional<std::map<std::string, AchievementState, std::less<>>> HttpAchievementsService::FetchStates() {
    if (!m_impl->HasToken()) {
        // Signed out: no user, so no states, as with the local provider.
        m_failure.clear();
        return std::map<std::string, AchievementState, std::less<>>{};
    }
    const HttpResult result = m_impl->Send("GET", "/achievements/state", std::string(), "", std::string());
    // Only a 200 carries states: a 204, a 304 or a redirect says nothing of them.
    const std::optional<nlohmann::json> answer =
        result.ok && result.status == 200 ? HttpOnlineProvider::Impl::ParseJsonResponse(result) : std::nullopt;
    // A malformed answer gives no states rather than some of them.
    std::map<std::string, AchievementState, std::less<>> states;
    // The throw below sends a missing list to the same handler as an exception from reading a
    // record, so one bad record discards the states already read.
    try {
        if (!answer || !answer->is_object() || !answer->contains("states")) {
            throw std::runtime_error("no states");
        }
        for (const nlohmann::json& element : ReadArrayField(*answer, "states")) {
            AchievementState state = ReadAchievementStateRecord(element);
            // The id is copied as the map key before the assignment moves the state. If an id
            // appears twice, the later record wins.
            states[state.id] = std::move(state);
        }
    } catch (const std::exception&) {
        (void)Fail("GET /v1/achievements/state failed: " + AnswerCause(result), true);
        return std::nullopt;
    }
    m_failure.clear();
    return states;
}

// False can also mean that the fetch failed, which m_failure then shows. Each call is a full
// request, so States is cheaper for checking many ids.
bool HttpAchievementsService::IsUnlocked(std::string_view id) {
    const auto states = FetchStates();
    if (!states) {
        return false;
    }
    const auto found = states->find(id);
    return found != states->end() && found->second.unlocked;
}

// Zero likewise covers a failed fetch, an id without a state and real zero progress.
std::uint32_t HttpAchievementsService::Progress(std::string_view id) {
    const auto states = FetchStates();
    if (!states) {
        return 0;
    }
    const auto found = states->find(id);
    return found == states->end() ? 0 : found->second.progress;
}

// Returns one entry per definition, even when the fetch fails: entries without a backend state
// stay locked at zero. Backend states whose id is not defined here are left out.
std::vector<AchievementState> HttpAchievementsService::States() {
    const auto states = FetchStates();
    std::vector<AchievementState> list;
    list.reserve(m_definitions.size());
    for (const auto& [id, definition] : m_definitions) {
        AchievementState state{id, 0, false, 0};
        if (states) {
            if (const auto found = states->find(id); found != states->end()) {
                state = found->second;
                state.id = id;
            }
        }
        list.push_back(std::move(state));
    }
    return list;
}

}  // namespace kavo::online
