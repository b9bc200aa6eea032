#pragma once

// A command line parsed from the arguments a test lists, as the engine's
// executable would see them.

#include <vector>

#include "engine/core/command_line.h"

namespace kavo::core {

/// `args` parsed after the executable's name.
inline CommandLine ParseArgs(std::vector<const char*> args) {
    args.insert(args.begin(), "KavoEngine");
    CommandLine cl;
    cl.Parse(static_cast<int>(args.size()), args.data());
    return cl;
}

}  // namespace kavo::core
