#pragma once

namespace kavo::audio {

/// Result codes of the audio layer. The numbers are stable: log lines print
/// them and log readers match on them.
enum class AudioResult : int {
    Success = 0,
    Error = -1,
    InvalidArgs = -2,
    InvalidOperation = -3,
    OutOfMemory = -4,
    AccessDenied = -6,
    DoesNotExist = -7,
    InvalidFile = -10,
    TooBig = -11,
    AtEnd = -17,
    IoError = -20,
    BadSeek = -25,
    FormatNotSupported = -200,
    NoDevice = -204,
};

/// The number a log line prints.
[[nodiscard]] constexpr int ToInt(AudioResult result) { return static_cast<int>(result); }

}  // namespace kavo::audio
