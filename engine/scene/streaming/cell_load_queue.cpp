/*
 * Turns requests into results, running a pending key once and answering from an optional cache
 * when it can. Submit files a request as a job unless its key is already pending, Process works
 * through the pending jobs and returns results in job order, and Drain feeds requests from fifo
 * through both, one at a time.
 */
#include "engine/scene/streaming/cell_load_queue.h"

#include <utility>

namespace kavo::scene {

std::string CellLoadQueue::Submit(const CellLoadRequest& request) {
    ++m_submitted;
    std::string key = MakeCellLoadKey(request);
    for (const CellLoadJob& job : m_jobs) {
        if (job.key == key) {
            return key;
        }
    }
    CellLoadJob job;
    job.key = key;
    // The completion callback is not copied into the job; Drain keeps the request and calls it
    // from there.
    job.request.path = request.path;
    job.request.bytes = request.bytes;
    job.request.tag = request.tag;
    job.request.options = request.options;
    job.request.flag = request.flag;
    m_jobs.push_back(std::move(job));
    return key;
}

std::vector<CellLoadResult> CellLoadQueue::Process(const CellLoadProcessor& processor) {
    // Taking the list first means a job submitted while the processor runs waits for the next
    // Process call.
    std::vector<CellLoadJob> jobs = std::move(m_jobs);
    m_jobs.clear();
    std::vector<CellLoadResult> results;
    results.reserve(jobs.size());
    for (const CellLoadJob& job : jobs) {
        if (m_cache != nullptr) {
            if (const CachedCellLoad* cached = m_cache->Lookup(job.key)) {
                m_cache->Touch(job.key);
                results.push_back(CellLoadResult{job.key, cached->bytes, true, true, {}});
                ++m_servedFromCache;
                continue;
            }
        }
        CellLoadResult result;
        if (processor) {
            result = processor(job.request);
        }
        result.key = job.key;
        result.fromCache = false;
        ++m_processed;
        // Failed results are not cached, so the same key runs again when it is resubmitted.
        if (result.ok && m_cache != nullptr) {
            m_cache->Put(job.key, result.bytes);
        }
        results.push_back(std::move(result));
    }
    return results;
}

std::uint32_t CellLoadQueue::Drain(const CellLoadProcessor& processor, std::uint32_t max) {
    std::uint32_t taken = 0;
    // The queue is checked again each turn, so a request added by a completion can still be taken
    // in this call, up to max.
    while (taken < max && !fifo.empty()) {
        CellLoadRequest request = std::move(fifo.front());
        fifo.erase(fifo.begin());
        ++taken;
        const std::string key = Submit(request);
        const std::vector<CellLoadResult> results = Process(processor);
        for (const CellLoadResult& result : results) {
            if (result.key != key) {
                continue;
            }
            ++(result.ok ? m_succeeded : m_failed);
            if (request.completion) {
                request.completion(result);
            }
            break;
        }
    }
    return taken;
}

}  // namespace kavo::scene
