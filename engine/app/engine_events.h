#pragma once

namespace kavo::app {

/// Emitted at once, on the requesting thread, every time shutdown is requested.
struct ShutdownRequestedEvent {};

}  // namespace kavo::app
