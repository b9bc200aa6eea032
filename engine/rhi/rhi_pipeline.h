#pragma once

namespace kavo::rhi {

/// A pipeline of any kind (graphics, compute, mesh shading). Owners delete it
/// through this interface; command recording reads the backend's handles.
class IRHIPipeline {
public:
    virtual ~IRHIPipeline() = default;
};

}  // namespace kavo::rhi
