#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/streaming/cell_load_cache.h"
#include "engine/scene/streaming/cell_load_request.h"

namespace kavo::scene {

/// A submitted request waiting for processing, kept without its completion.
struct CellLoadJob {
    std::string key;
    CellLoadRequest request;
};

/// A content-addressed processing queue: requests wait in a FIFO; draining
/// submits them, answers a known key from the attached cache and otherwise
/// runs the processor and caches its successful output. Main thread only.
class CellLoadQueue {
public:
    /// Attached to the cache (not owned; may be null).
    explicit CellLoadQueue(CellLoadCache* cache) : m_cache(cache) {}

    /// Queues a job for the request unless one with its key is pending;
    /// returns the key.
    std::string Submit(const CellLoadRequest& request);
    /// Answers every pending job, in order, from the cache or the processor.
    [[nodiscard]] std::vector<CellLoadResult> Process(const CellLoadProcessor& processor);
    /// Takes up to max requests from the FIFO, processes each and calls its
    /// completion; returns how many were taken.
    std::uint32_t Drain(const CellLoadProcessor& processor, std::uint32_t max);

    /// The request FIFO; the owner appends to it directly.
    std::vector<CellLoadRequest> fifo;

    [[nodiscard]] const std::vector<CellLoadJob>& PendingJobs() const { return m_jobs; }
    [[nodiscard]] std::uint32_t Submitted() const { return m_submitted; }
    [[nodiscard]] std::uint32_t Processed() const { return m_processed; }
    [[nodiscard]] std::uint32_t ServedFromCache() const { return m_servedFromCache; }
    [[nodiscard]] std::uint32_t Succeeded() const { return m_succeeded; }
    [[nodiscard]] std::uint32_t Failed() const { return m_failed; }

private:
    CellLoadCache* m_cache = nullptr;
    std::vector<CellLoadJob> m_jobs;
    std::uint32_t m_submitted = 0;
    std::uint32_t m_processed = 0;
    std::uint32_t m_servedFromCache = 0;
    std::uint32_t m_succeeded = 0;
    std::uint32_t m_failed = 0;
};

}  // namespace kavo::scene
