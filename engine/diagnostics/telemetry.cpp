#include "engine/diagnostics/telemetry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "engine/core/log.h"
#include "engine/core/platform/platform_file.h"

namespace kavo::diagnostics {

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;  // 100-ns ticks
constexpr std::size_t kBytesPerEventGuess = 96;

std::int64_t NowTicks() {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, kTicksPerSecond>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Appends the text with one write where the system allows it, so lines of
// processes sharing the file do not interleave. The file is opened without
// following a final link and without blocking (a named pipe without a reader
// fails at once), and anything but a regular file is refused unwritten.
bool AppendToFile(const std::string& path, const std::string& text, bool& opened) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    struct stat info {};
    opened = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!opened) {
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    std::size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        ok = false;
    }
    return ok;
}

}  // namespace

std::string TelemetryEventsPath(std::string_view savedDir) {
    std::string path(savedDir);
    path += "/Telemetry/events.ndjson";
    return path;
}

Telemetry& Telemetry::Get() {
    static Telemetry telemetry;
    return telemetry;
}

bool Telemetry::Record(std::string_view name, std::string_view category, nlohmann::json properties) {
    const std::string key(category);
    std::lock_guard lock(m_mutex);
    if (!m_enabled) {
        return false;
    }
    if (const auto rate = m_sampleRates.find(key); rate != m_sampleRates.end()) {
        if (rate->second <= 0.0f) {
            return false;
        }
        if (rate->second < 1.0f) {
            std::uint64_t& state = m_samplerStates[key];
            state = state * 1664525ull + 1013904223ull;
            const float u = static_cast<float>(static_cast<std::uint32_t>(state)) * 2.3283064e-10f;
            if (!(u < rate->second)) {
                return false;
            }
        }
    }
    m_ring.push_back({std::string(name), key, NowTicks(), std::move(properties)});
    if (m_ring.size() > kCapacity) {
        m_ring.pop_front();
    }
    return true;
}

void Telemetry::SetEnabled(bool enabled) {
    std::lock_guard lock(m_mutex);
    m_enabled = enabled;
    if (!enabled) {
        // Withdrawn consent covers what was recorded before it, too.
        m_ring.clear();
    }
}

bool Telemetry::IsEnabled() const {
    std::lock_guard lock(m_mutex);
    return m_enabled;
}

std::int32_t Telemetry::GetBufferedCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<std::int32_t>(m_ring.size());
}

void Telemetry::SetSampleRate(std::string_view category, float rate) {
    std::lock_guard lock(m_mutex);
    m_sampleRates[std::string(category)] = rate;
}

bool Telemetry::Flush(std::string_view path) {
    std::deque<TelemetryEvent> taken;
    {
        std::lock_guard lock(m_mutex);
        if (m_ring.empty()) {
            return true;
        }
        taken.swap(m_ring);
    }

    std::string text;
    text.reserve(taken.size() * kBytesPerEventGuess);
    for (const TelemetryEvent& event : taken) {
        const nlohmann::json line = {
            {"category", event.category},
            {"name", event.name},
            {"properties", event.properties},
            {"timestamp", event.timestamp / kTicksPerSecond},
        };
        // Text that is not UTF-8 is replaced, so one bad name cannot cost
        // the other events their place in the file.
        text += line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        text += '\n';
    }

    const std::string file(path);
    if (const std::size_t slash = file.find_last_of("/\\"); slash != std::string::npos && slash > 0) {
        pal::CreateDirectories(std::string_view(file).substr(0, slash));
    }
    bool opened = false;
    if (!AppendToFile(file, text, opened)) {
        if (!opened) {
            core::Log(core::LogLevel::Warning, "Core", "Telemetry::Flush: cannot open '{}' for append", file);
        } else {
            core::Log(core::LogLevel::Warning, "Core", "Telemetry::Flush: short write on '{}'", file);
        }
        PutBack(taken);
        return false;
    }
    return true;
}

void Telemetry::PutBack(std::deque<TelemetryEvent>& events) {
    std::lock_guard lock(m_mutex);
    if (!m_enabled) {
        return;  // switched off while the flush ran: nothing is kept
    }
    // Behind anything recorded while the flush ran; the ring bound still holds.
    for (TelemetryEvent& event : events) {
        m_ring.push_back(std::move(event));
    }
    while (m_ring.size() > kCapacity) {
        m_ring.pop_front();
    }
}

bool Telemetry::RecordEngineBoot(std::string_view version, std::string_view platform) {
    return Record("engine.boot", "engine", {{"platform", platform}, {"version", version}});
}

bool Telemetry::RecordHeartbeat(std::uint64_t sessionSeconds, std::uint64_t frameCount) {
    return Record("engine.heartbeat", "engine", {{"frameCount", frameCount}, {"sessionSeconds", sessionSeconds}});
}

bool Telemetry::RecordSaveCommit(std::string_view kind, std::string_view name) {
    return Record("save.commit", "engine", {{"kind", kind}, {"name", name}});
}

}  // namespace kavo::diagnostics
