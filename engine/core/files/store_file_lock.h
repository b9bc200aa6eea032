#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace kavo::core {

/// An exclusive advisory lock (flock) on a lock file beside a store file,
/// "<store>.lock", that every process writing the store holds across its
/// read-modify-write. The kernel drops it when its holder exits or dies, so a
/// crashed process never leaves it taken; a holder that stops without exiting
/// is outwaited only up to the caller's bound. The lock file also carries the
/// store's write count (decimal text), which each writer raises after its
/// write: a count unchanged since a process read the store proves that no
/// locked write came between, where a file's inode and time could be reused.
/// Move-only; released on destruction.
class StoreFileLock {
public:
    /// How an attempt ended.
    enum class Status : std::uint8_t {
        Held,      // the lock is ours
        TimedOut,  // another holder kept it for the whole wait
        Failed,    // the lock file could not be opened or locked (see Error)
    };

    /// Opens (creating) `lockPath`, refusing a link or anything but a regular
    /// file, and waits up to `wait` for the lock. The parent folder must exist.
    /// A raised `stop` ends the wait early (as a time-out).
    [[nodiscard]] static StoreFileLock Acquire(const std::string& lockPath, std::chrono::milliseconds wait,
                                               const std::atomic<bool>* stop = nullptr);

    StoreFileLock(StoreFileLock&& other) noexcept;
    StoreFileLock& operator=(StoreFileLock&& other) noexcept;
    StoreFileLock(const StoreFileLock&) = delete;
    StoreFileLock& operator=(const StoreFileLock&) = delete;
    ~StoreFileLock();

    [[nodiscard]] Status GetStatus() const { return m_status; }
    [[nodiscard]] bool Held() const { return m_status == Status::Held; }
    /// The errno of a failed attempt.
    [[nodiscard]] int Error() const { return m_error; }
    /// A short reason for a log line when not held.
    [[nodiscard]] std::string Reason() const;
    /// Why it is not held, as a reply names it: "the store is locked by
    /// another process (waited 5.0 s)", or the file error's cause.
    [[nodiscard]] std::string Cause() const;

    /// The write count under the held lock.
    [[nodiscard]] std::uint64_t WriteCount() const;
    /// Raises the write count by one and answers the new count (the old one
    /// plus one even when writing it failed: readers then simply read again).
    std::uint64_t RaiseWriteCount();

private:
    StoreFileLock(Status status, int fd, int error, std::chrono::milliseconds waited);
    void Release();

    Status m_status = Status::Failed;
    int m_fd = -1;
    int m_error = 0;
    std::chrono::milliseconds m_waited{0};
};

}  // namespace kavo::core
