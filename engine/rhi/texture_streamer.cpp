/*
 * Merges mip requests per texture and turns the most urgent ones into load jobs. RequestMip fills
 * the pending map and PumpFrame drains it; both check the resident mips, because a mip can become
 * resident while its request waits. Smaller mip numbers are finer. A finished load goes to the
 * callback and does not mark itself resident; that takes a call to SetResidentMip.
 */
#include "engine/rhi/texture_streamer.h"

#include <algorithm>
#include <utility>

#include "engine/core/jobs/job_system.h"

namespace kavo::rhi {

void TextureStreamer::RegisterTexture(std::uint32_t textureId, std::string path, StreamedMipCallback callback) {
    Registration& registration = m_registered[textureId];
    registration.path = std::move(path);
    registration.callback = std::move(callback);
}

void TextureStreamer::RequestMip(std::uint32_t textureId, std::uint32_t mip, float priority) {
    if (!m_residentMips.empty()) {
        const auto resident = m_residentMips.find(textureId);
        if (resident != m_residentMips.end() && resident->second <= mip) {
            m_pending.erase(textureId);
            return;
        }
    }
    MipRequest& request = m_pending[textureId];
    // Sequence numbers start at 1, so 0 shows that the lookup above has just created the entry.
    if (request.sequence == 0) {
        request = MipRequest{textureId, mip, priority, m_nextSequence++};
        return;
    }
    // Mip 3 at priority 1 followed by mip 1 at priority 0.5 becomes mip 1 at priority 1, with the
    // first request's place in the queue.
    request.mip = std::min(request.mip, mip);
    request.priority = std::max(request.priority, priority);
}

std::vector<std::shared_ptr<core::JobCounter>> TextureStreamer::PumpFrame(std::uint32_t maxJobs) {
    std::vector<std::shared_ptr<core::JobCounter>> counters;
    core::JobSystem& jobs = core::JobSystem::Get();
    if (!jobs.IsStarted() || maxJobs == 0) {
        return counters;
    }
    std::uint32_t used = 0;
    while (used < maxJobs && !m_pending.empty()) {
        // Sequence numbers are unique, so the choice does not depend on the map's iteration order.
        auto best = m_pending.begin();
        for (auto it = std::next(m_pending.begin()); it != m_pending.end(); ++it) {
            const MipRequest& a = it->second;
            const MipRequest& b = best->second;
            if (a.priority > b.priority || (a.priority == b.priority && a.sequence < b.sequence)) {
                best = it;
            }
        }
        // Copied because erasing the entry ends the life of what best refers to.
        const MipRequest request = best->second;
        m_pending.erase(best);

        const auto resident = m_residentMips.find(request.textureId);
        if (resident != m_residentMips.end() && request.mip >= resident->second) {
            continue;  // already satisfied: costs no start
        }
        ++used;
        const auto registered = m_registered.find(request.textureId);
        if (registered == m_registered.end()) {
            continue;
        }
        // The job works on its own copies: the registration may be replaced
        // (or the streamer destroyed) while it runs.
        counters.push_back(jobs.Submit([id = request.textureId, mip = request.mip, path = registered->second.path,
                                        callback = registered->second.callback]() {
            StreamedMip loaded = LoadStreamableMip(path, id, mip);
            if (callback) {
                callback(std::move(loaded));
            }
        }));
    }
    return counters;
}

}  // namespace kavo::rhi
