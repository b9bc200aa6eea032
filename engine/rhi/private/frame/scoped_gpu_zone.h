#pragma once

#include <cstdint>

#include "engine/rhi/renderer.h"

namespace kavo::rhi {

/// A GPU profiler zone that ends with its scope, also on the way out of an
/// exception.
class ScopedGPUZone {
public:
    ScopedGPUZone(Renderer& renderer, const char* name) : m_renderer(renderer), m_zone(renderer.BeginGPUZone(name)) {}
    ~ScopedGPUZone() { m_renderer.EndGPUZone(m_zone); }
    ScopedGPUZone(const ScopedGPUZone&) = delete;
    ScopedGPUZone& operator=(const ScopedGPUZone&) = delete;

private:
    Renderer& m_renderer;
    std::int32_t m_zone = -1;
};

}  // namespace kavo::rhi
