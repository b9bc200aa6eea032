/*
 * Filters library messages and forwards the rest to the engine log, testing the switch and the
 * level before any trimming.
 */
#include "engine/audio/private/audio_log_bridge.h"

#include "engine/core/log.h"

namespace kavo::audio {

void AudioLogBridge::Post(LibraryLogLevel level, std::string_view text) const {
    if (!IsEnabled() || level == LibraryLogLevel::Debug) {
        return;
    }
    // Only the view shrinks, not the caller's text; "\r\n" alone ends up empty and is dropped
    // below.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return;
    }
    const core::LogLevel engineLevel = level == LibraryLogLevel::Error     ? core::LogLevel::Error
                                       : level == LibraryLogLevel::Warning ? core::LogLevel::Warning
                                                                           : core::LogLevel::Info;
    core::Log(engineLevel, "Audio", "[OpenAL Soft] {}", text);
}

}  // namespace kavo::audio
