#include "engine/diagnostics/telemetry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/platform/platform_file.h"
#include "engine/diagnostics/telemetry_consent.h"

namespace kavo::diagnostics {

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;  // 100-ns ticks
constexpr std::size_t kBytesPerEventGuess = 96;

std::int64_t NowTicks() {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, kTicksPerSecond>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The version of a file on disk, or "" when there is none.
std::string FileStamp(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return {};
    }
    return fmt::format("{}:{}:{}:{}.{}:{}.{}", info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
                       info.st_mtim.tv_nsec, info.st_ctim.tv_sec, info.st_ctim.tv_nsec);
}

// How an append ended.
struct Appended {
    bool opened = false;
    std::size_t bytes = 0;  // whole lines that stay in the file
    int error = 0;          // errno of the failing step; 0 when all was written
    const char* step = "";
};

// Takes the file's lock, polling up to the bound so a stopped process that
// holds it costs this one the wait, not the process.
bool LockFile(int fd) {
    for (std::uint32_t waited = 0;; waited += 10) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        if (waited >= Telemetry::kFileLockWaitMs) {
            errno = EWOULDBLOCK;
            return false;
        }
        ::usleep(10 * 1000);
    }
}

// Opens the events file for append under its lock, without following a final
// link and without blocking on a pipe; anything but a regular file is
// refused. A file that passes the limit with `incoming` more bytes is renamed
// to "<path>.1" first. The lock is on the open file: whoever renamed the file
// meanwhile makes the name point elsewhere, so the name is checked again
// under the lock.
int OpenLockedForAppend(const std::string& path, std::size_t incoming, Appended& out) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0) {
            out.error = errno;
            out.step = "open";
            return -1;
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            out.error = EINVAL;
            out.step = "open";
            ::close(fd);
            return -1;
        }
        if (!LockFile(fd)) {
            out.error = errno;
            out.step = "lock";
            ::close(fd);
            return -1;
        }
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0 || named.st_ino != info.st_ino || named.st_dev != info.st_dev) {
            ::close(fd);  // rotated or replaced meanwhile: open the new one
            continue;
        }
        if (::fstat(fd, &info) == 0 && info.st_size > 0 &&
            static_cast<std::uint64_t>(info.st_size) + incoming > Telemetry::kMaxEventsFileBytes) {
            const std::string previous = path + ".1";
            if (::rename(path.c_str(), previous.c_str()) == 0) {
                ::close(fd);
                continue;  // the next open creates a fresh file
            }
        }
        return fd;
    }
    out.error = EAGAIN;
    out.step = "open";
    return -1;
}

// Appends whole lines only: a write cut short is cut back to the end of its
// last whole line, so the next append never glues onto half a line.
Appended AppendLines(const std::string& path, const std::string& text) {
    Appended out;
    const int fd = OpenLockedForAppend(path, text.size(), out);
    if (fd < 0) {
        return out;
    }
    out.opened = true;
    struct stat info {};
    const off_t start = ::fstat(fd, &info) == 0 ? info.st_size : 0;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            out.error = n < 0 ? errno : ENOSPC;
            out.step = "write";
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    std::size_t whole = done;
    if (done < text.size()) {
        const std::size_t lastNewline = done == 0 ? std::string::npos : text.rfind('\n', done - 1);
        whole = lastNewline == std::string::npos ? 0 : lastNewline + 1;
        if (whole != done && ::ftruncate(fd, start + static_cast<off_t>(whole)) != 0) {
            // The half line stays; the next flush starts on a line of its own.
            core::Log(core::LogLevel::Warning, "Core", "Telemetry::Flush: could not cut '{}' back to whole lines: {}",
                      path, std::strerror(errno));
        }
    }
    out.bytes = whole;
    if (::close(fd) != 0 && out.error == 0) {
        out.error = errno;
        out.step = "close";
    }
    return out;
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

void Telemetry::WatchConsent(std::string_view savedDir) {
    const std::string stamp = FileStamp(TelemetryConsentPath(savedDir));
    std::lock_guard lock(m_mutex);
    m_consentDir = std::string(savedDir);
    m_consentStamp = stamp;
}

void Telemetry::NoteConsentWritten() {
    std::lock_guard lock(m_mutex);
    if (!m_consentDir.empty()) {
        m_consentStamp = FileStamp(TelemetryConsentPath(m_consentDir));
    }
}

bool Telemetry::ConsentStillGiven() {
    std::string dir;
    {
        std::lock_guard lock(m_mutex);
        dir = m_consentDir;
    }
    if (dir.empty()) {
        return true;
    }
    // A few bytes to stat: cheap enough before every flush. Only a version
    // this process has not seen counts, so a choice this run could not
    // write keeps holding.
    const std::string path = TelemetryConsentPath(dir);
    const std::string stamp = FileStamp(path);
    {
        std::lock_guard lock(m_mutex);
        if (stamp == m_consentStamp) {
            return true;
        }
    }
    const std::optional<bool> consent = LoadTelemetryConsent(dir);
    std::lock_guard lock(m_mutex);
    m_consentStamp = stamp;
    if (!consent) {
        return true;  // no file: nothing was decided since
    }
    m_enabled = *consent;
    if (!*consent) {
        m_ring.clear();
        return false;
    }
    return true;
}

TelemetryFlushResult Telemetry::Flush(std::string_view path) {
    TelemetryFlushResult result;
    const std::int32_t before = GetBufferedCount();
    if (!ConsentStillGiven()) {
        result.dropped = before;
        core::Log(core::LogLevel::Info, "Core",
                  "Telemetry: consent withdrawn in another process; {} buffered event(s) dropped unwritten", before);
        return result;
    }
    std::deque<TelemetryEvent> taken;
    {
        std::lock_guard lock(m_mutex);
        if (m_ring.empty()) {
            return result;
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
        (void)pal::CreateOwnerOnlyDirectories(std::string_view(file).substr(0, slash));
    }
    const Appended appended = AppendLines(file, text);
    // Each line is one event, so the whole lines written are the events written.
    const auto written = static_cast<std::size_t>(
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(appended.bytes), '\n'));
    result.written = static_cast<std::int32_t>(written);
    if (appended.error == 0) {
        return result;
    }
    if (appended.error == EINVAL) {
        result.failure = "not a regular file";
    } else if (std::string_view(appended.step) == "lock" && appended.error == EWOULDBLOCK) {
        result.failure = fmt::format("the file is locked by another process (waited {:.1f} s)", kFileLockWaitMs / 1000.0);
    } else {
        result.failure = pal::FileErrorCause(appended.error);
    }
    if (!appended.opened) {
        core::Log(core::LogLevel::Warning, "Core", "Telemetry::Flush: cannot open '{}' for append", file);
    } else {
        core::Log(core::LogLevel::Warning, "Core", "Telemetry::Flush: short write on '{}'", file);
    }
    taken.erase(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(written));
    result.kept = static_cast<std::int32_t>(taken.size());
    PutBack(taken);
    return result;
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
