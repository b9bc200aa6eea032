#pragma once

#include <string>

namespace kavo::audio {

/// A clip to register with AudioEngine::LoadClip.
struct AudioClipDesc {
    std::string path;        // read through the virtual file system when played
    bool streaming = false;  // decoded while it plays (music) instead of all at once
};

}  // namespace kavo::audio
