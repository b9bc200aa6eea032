#include "engine/core/files/store_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "engine/core/platform/platform_file.h"

namespace kavo::core {

StoreFileLock::StoreFileLock(Status status, int fd, int error, std::chrono::milliseconds waited)
    : m_status(status), m_fd(fd), m_error(error), m_waited(waited) {}

StoreFileLock StoreFileLock::Acquire(const std::string& lockPath, std::chrono::milliseconds wait,
                                     const std::atomic<bool>* stop) {
    // Without blocking, so a pipe planted under the name cannot stall the
    // open; a link is refused rather than followed out of the folder.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        return StoreFileLock(Status::Failed, -1, errno, {});
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return StoreFileLock(Status::Failed, -1, EINVAL, {});
    }
    // Polled rather than a blocking flock: a holder that never lets go costs
    // the caller the bound, not the process. The polls stay a few
    // milliseconds apart: a process saving in a loop lets go only between
    // two saves, and a waiter that slept longer would almost never see it
    // free.
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + wait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return StoreFileLock(Status::Held, fd, 0, {});
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            const int error = errno;
            ::close(fd);
            return StoreFileLock(Status::Failed, -1, error, {});
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || (stop != nullptr && stop->load(std::memory_order_acquire))) {
            ::close(fd);
            return StoreFileLock(Status::TimedOut, -1, EWOULDBLOCK,
                                 std::chrono::duration_cast<std::chrono::milliseconds>(now - start));
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(2));
    }
}

StoreFileLock::StoreFileLock(StoreFileLock&& other) noexcept
    : m_status(other.m_status), m_fd(std::exchange(other.m_fd, -1)), m_error(other.m_error), m_waited(other.m_waited) {
    other.m_status = Status::Failed;
}

StoreFileLock& StoreFileLock::operator=(StoreFileLock&& other) noexcept {
    if (this != &other) {
        Release();
        m_status = std::exchange(other.m_status, Status::Failed);
        m_fd = std::exchange(other.m_fd, -1);
        m_error = other.m_error;
        m_waited = other.m_waited;
    }
    return *this;
}

StoreFileLock::~StoreFileLock() {
    Release();
}

void StoreFileLock::Release() {
    if (m_fd >= 0) {
        // Closing the only descriptor of the open file drops the lock.
        ::close(m_fd);
        m_fd = -1;
    }
}

std::string StoreFileLock::Reason() const {
    switch (m_status) {
        case Status::Held:
            return "held";
        case Status::TimedOut:
            return "another process held it for " + std::to_string(m_waited.count()) + " ms";
        case Status::Failed:
            break;
    }
    return m_error == EINVAL ? std::string("not a regular file") : std::string(std::strerror(m_error));
}

std::string StoreFileLock::Cause() const {
    switch (m_status) {
        case Status::Held:
            return "held";
        case Status::TimedOut:
            return fmt::format("the store is locked by another process (waited {:.1f} s)",
                               static_cast<double>(m_waited.count()) / 1000.0);
        case Status::Failed:
            break;
    }
    return m_error == EINVAL ? std::string("the lock file is not a regular file") : pal::FileErrorCause(m_error);
}

std::uint64_t StoreFileLock::WriteCount() const {
    if (m_fd < 0) {
        return 0;
    }
    char text[32];
    const ssize_t n = ::pread(m_fd, text, sizeof(text), 0);
    std::uint64_t count = 0;
    if (n > 0) {
        // Anything but a number (a hand-made file) counts as no writes yet.
        const auto [end, error] = std::from_chars(text, text + n, count);
        if (error != std::errc() || end != text + n) {
            count = 0;
        }
    }
    return count;
}

std::uint64_t StoreFileLock::RaiseWriteCount() {
    const std::uint64_t count = WriteCount() + 1;
    if (m_fd >= 0) {
        char text[32];
        const auto [end, error] = std::to_chars(text, text + sizeof(text), count);
        const auto size = static_cast<std::size_t>(end - text);
        if (error == std::errc() && ::pwrite(m_fd, text, size, 0) == static_cast<ssize_t>(size)) {
            (void)::ftruncate(m_fd, static_cast<off_t>(size));
        }
    }
    return count;
}

}  // namespace kavo::core
