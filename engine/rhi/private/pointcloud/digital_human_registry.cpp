/*
 * Stores character records by name in one shared map; a returned record pointer lasts until that
 * name is removed.
 */
#include "engine/rhi/private/pointcloud/digital_human_registry.h"

namespace kavo::rhi {

DigitalHumanRegistry& DigitalHumanRegistry::Instance() {
    static DigitalHumanRegistry registry;
    return registry;
}

const DigitalHumanRecord* DigitalHumanRegistry::Find(const std::string& name) const {
    const auto it = m_records.find(name);
    return it == m_records.end() ? nullptr : &it->second;
}

void DigitalHumanRegistry::Set(const std::string& name, DigitalHumanRecord record) {
    // Replaces the whole record, so the caller must supply a changed revision along with new
    // positions.
    m_records[name] = std::move(record);
}

void DigitalHumanRegistry::Remove(const std::string& name) {
    m_records.erase(name);
}

}  // namespace kavo::rhi
