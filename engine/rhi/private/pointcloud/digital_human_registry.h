#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

namespace kavo::rhi {

/// One DigitalHuman character's current vertices as the renderer reads them.
struct DigitalHumanRecord {
    std::uint64_t revision = 0;        // changes whenever positions change
    std::vector<glm::vec3> positions;  // current vertex positions
};

/// The process-wide DigitalHuman records by name. Nothing in the engine adds
/// records: it is where a source of DigitalHuman characters plugs in. Main
/// thread only, no lock.
class DigitalHumanRegistry {
public:
    /// The one registry, created empty on first use.
    [[nodiscard]] static DigitalHumanRegistry& Instance();

    /// The record of that name, or null.
    [[nodiscard]] const DigitalHumanRecord* Find(const std::string& name) const;
    /// Adds or replaces the record of that name.
    void Set(const std::string& name, DigitalHumanRecord record);
    /// Removes the record of that name, if any.
    void Remove(const std::string& name);

private:
    std::unordered_map<std::string, DigitalHumanRecord> m_records;
};

}  // namespace kavo::rhi
