#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kavo::rhi {

/// New SPIR-V for the renderer's shader files, by file name ("sky.frag"):
/// the code applied, which pipelines are built from in place of the code
/// compiled into the program, and the code queued for the next BeginFrame.
struct ShaderCodeOverrides {
    using CodeByName = std::map<std::string, std::vector<std::uint32_t>, std::less<>>;
    CodeByName applied;
    CodeByName queued;
};

}  // namespace kavo::rhi
