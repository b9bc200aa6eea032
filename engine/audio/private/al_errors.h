#pragma once

#include "engine/audio/audio_result.h"

namespace kavo::audio {

/// The name of an AL error code ("AL_INVALID_VALUE"), for log lines.
[[nodiscard]] const char* AlErrorName(int error);
/// The name of an ALC error code ("ALC_INVALID_DEVICE").
[[nodiscard]] const char* AlcErrorName(int error);
/// The layer's result for an AL error code.
[[nodiscard]] AudioResult ResultFromAlError(int error);

}  // namespace kavo::audio
