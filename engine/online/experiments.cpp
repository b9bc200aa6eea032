/*
 * Assigns users to experiment variants by arithmetic alone: a lookup hashes the uid with the
 * experiment name and maps the hash onto the variants' weights, storing nothing. Register must
 * therefore run before GetVariant, and changing an experiment's weights or variant order can move
 * users to another variant.
 */
#include "engine/online/experiments.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "engine/core/hashing/fnv1a.h"
#include "engine/diagnostics/telemetry.h"

namespace kavo::online {

Experiments& Experiments::Get() {
    static Experiments experiments;
    return experiments;
}

void Experiments::Register(ExperimentDefinition definition) {
    if (definition.name.empty() || definition.variants.empty()) {
        return;
    }
    // The key is a separate copy because the same call moves the definition, name included, into
    // the map.
    std::string key = definition.name;
    m_definitions.insert_or_assign(std::move(key), std::move(definition));
}

std::vector<std::string> Experiments::ListNames() const {
    std::vector<std::string> names;
    names.reserve(m_definitions.size());
    for (const auto& [name, definition] : m_definitions) {
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> Experiments::GetVariant(std::string_view experiment, std::string_view uid) const {
    if (uid.empty()) {
        return std::nullopt;
    }
    const auto it = m_definitions.find(std::string(experiment));
    if (it == m_definitions.end()) {
        return std::nullopt;
    }
    // Summed in 64 bits, so large 32-bit weights do not wrap.
    std::uint64_t total = 0;
    for (const ExperimentVariant& variant : it->second.variants) {
        total += variant.weight;
    }
    // A zero total would make the modulo below divide by zero.
    if (total == 0) {
        return std::nullopt;
    }
    const std::uint64_t hash = core::Fnv1a64(experiment, core::Fnv1a64("::", core::Fnv1a64(uid)));
    const std::uint64_t roll = hash % total;
    std::uint64_t running = 0;
    // With weights 1, 0, 3 the total is 4: roll 0 takes the first variant, rolls 1 to 3 the third.
    // A zero weight never raises the running sum, so it is never chosen.
    for (const ExperimentVariant& variant : it->second.variants) {
        running += variant.weight;
        if (running > roll) {
            return variant.name;
        }
    }
    return std::nullopt;  // unreachable: roll < total
}

std::optional<std::string> Experiments::GetVariant(std::string_view experiment) const {
    return GetVariant(experiment, m_uid);
}

bool Experiments::RecordExposure(std::string_view experiment, std::string_view variant) {
    nlohmann::json properties = {{"experiment", std::string(experiment)}, {"variant", std::string(variant)}};
    return diagnostics::Telemetry::Get().Record("experiment.exposure", "engine", std::move(properties));
}

}  // namespace kavo::online
