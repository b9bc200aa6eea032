#pragma once

#include <atomic>
#include <string_view>

namespace kavo::audio {

/// Severity of a message from the audio libraries.
enum class LibraryLogLevel {
    Debug,
    Info,
    Warning,
    Error,
};

/// Carries the audio libraries' messages (device, mixer and decoder errors
/// the layer reads back from them) into the engine log as "[OpenAL Soft] ...".
/// Set up only for an engine that uses a sound device; until then messages
/// are dropped. Safe to use from the audio threads.
class AudioLogBridge {
public:
    void Enable() { m_enabled.store(true, std::memory_order_relaxed); }
    [[nodiscard]] bool IsEnabled() const { return m_enabled.load(std::memory_order_relaxed); }

    /// Trailing line ends are trimmed; empty and debug messages are dropped.
    void Post(LibraryLogLevel level, std::string_view text) const;

private:
    std::atomic<bool> m_enabled{false};
};

}  // namespace kavo::audio
