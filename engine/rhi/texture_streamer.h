#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/files/streamable_texture.h"
#include "engine/core/jobs/job_counter.h"
#include "engine/rhi/streamed_texture_lru.h"

namespace kavo::rhi {

/// Called with every finished mip load, on the worker thread that loaded it.
using StreamedMipCallback = std::function<void(StreamedMip)>;

/// One pending load request; at most one per texture.
struct MipRequest {
    std::uint32_t textureId = 0;
    std::uint32_t mip = 0;
    float priority = 0.0f;
    std::uint64_t sequence = 0;  // arrival number; 0 only while being created
};

/// Loads single mips of registered streamable texture files on the job
/// system's workers. Requests merge per texture (finest mip, highest
/// priority, first arrival) and are started a few per frame, highest
/// priority first, then oldest. A load job owns copies of everything it
/// uses, so the streamer may change or die while jobs run. Register,
/// request and pump on the main thread.
class TextureStreamer {
public:
    /// Records the texture, replacing the path and callback of an earlier
    /// registration of the id. No file is touched.
    void RegisterTexture(std::uint32_t textureId, std::string path, StreamedMipCallback callback);
    /// Asks for a mip; dropped (with any pending request of the texture) when
    /// that mip or a finer one is resident.
    void RequestMip(std::uint32_t textureId, std::uint32_t mip, float priority);
    /// Starts up to maxJobs loads and returns their counters. Requests whose
    /// mip became resident are dropped without using up a start; a request
    /// for an unregistered texture is dropped and does use one. Nothing
    /// starts while the job system is stopped.
    std::vector<std::shared_ptr<core::JobCounter>> PumpFrame(std::uint32_t maxJobs);
    /// Notes that the texture's mip (or a finer one) is resident, so that
    /// requests for it and coarser mips are dropped.
    void SetResidentMip(std::uint32_t textureId, std::uint32_t mip) { m_residentMips[textureId] = mip; }

    [[nodiscard]] const std::unordered_map<std::uint32_t, MipRequest>& Pending() const { return m_pending; }
    [[nodiscard]] bool IsRegistered(std::uint32_t textureId) const { return m_registered.count(textureId) != 0; }

    /// The uploaded levels, fed by the upload side.
    StreamedTextureLru uploaded;

private:
    struct Registration {
        std::string path;
        StreamedMipCallback callback;
    };

    std::unordered_map<std::uint32_t, Registration> m_registered;
    std::unordered_map<std::uint32_t, MipRequest> m_pending;
    std::unordered_map<std::uint32_t, std::uint32_t> m_residentMips;  // finest resident mip per texture
    std::uint64_t m_nextSequence = 1;
};

}  // namespace kavo::rhi
