#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavo::online {

/// One variant of an experiment.
struct ExperimentVariant {
    std::string name;          // what GetVariant returns
    std::uint32_t weight = 0;  // relative share; 0 = never chosen
};

/// One A/B experiment: its name (the registry key) and its weighted variants,
/// whose order decides the assignment.
struct ExperimentDefinition {
    std::string name;
    std::vector<ExperimentVariant> variants;
};

/// The process-wide registry of A/B experiments. A uid gets one variant per
/// experiment, chosen from a hash of the uid and the name, so the assignment
/// needs no storage and is the same on every machine and in every run.
/// Main thread only; only the first Get is safe against races.
class Experiments {
public:
    /// The one registry, created on first use and destroyed at process exit.
    static Experiments& Get();

    /// An empty registry; the program uses Get(), tests may make their own.
    Experiments() = default;

    /// Adds the experiment or replaces one of the same name whole. A
    /// definition without a name or without variants is ignored.
    void Register(ExperimentDefinition definition);
    /// Every registered name, sorted by byte value.
    [[nodiscard]] std::vector<std::string> ListNames() const;
    /// The variant assigned to `uid`: none for an empty uid, an unknown
    /// experiment or a weight sum of 0.
    [[nodiscard]] std::optional<std::string> GetVariant(std::string_view experiment, std::string_view uid) const;
    /// The variant assigned to the current uid.
    [[nodiscard]] std::optional<std::string> GetVariant(std::string_view experiment) const;
    /// The uid the one-argument GetVariant uses; empty at first.
    void SetUid(std::string uid) { m_uid = std::move(uid); }
    [[nodiscard]] const std::string& GetUid() const { return m_uid; }

    /// Records the telemetry event "experiment.exposure" (category "engine")
    /// with the experiment and the variant; false when telemetry dropped it.
    static bool RecordExposure(std::string_view experiment, std::string_view variant);

private:
    std::unordered_map<std::string, ExperimentDefinition> m_definitions;
    std::string m_uid;
};

}  // namespace kavo::online
