#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/core/files/streamable_texture.h"
#include "engine/rhi/texture_streamer.h"

namespace kavo::app {

/// A registered streamable texture as the engine knows it.
struct StreamableTextureEntry {
    rhi::StreamableTexture texture;           // width, height, format and mip table of the file; no pixels
    std::uint32_t gpuTexture = 0;             // renderer texture of the uploaded mip; 0 = none yet
    std::uint32_t residentMip = 0xFFFFFFFFu;  // mip uploaded to the GPU; 0xFFFFFFFF = none
};

/// Finished mip loads waiting for upload. Job workers append under the lock;
/// the main loop takes the whole list under it. Shared between the table
/// and every completion callback, so a load that finishes after the table
/// is gone still appends into live memory (and is dropped with it).
struct CompletedMipQueue {
    std::mutex lock;
    std::vector<rhi::StreamedMip> mips;
};

/// The engine's streamable textures: the entries (main thread only) and the
/// queue of completed loads (shared with the load jobs' callbacks).
class StreamableTextureTable {
public:
    StreamableTextureTable() : m_completed(std::make_shared<CompletedMipQueue>()) {}

    /// The callback handed to the texture streamer: appends the finished
    /// mip under the queue's lock and nothing else. Safe on any thread, and
    /// after the table is destroyed.
    [[nodiscard]] rhi::StreamedMipCallback MakeCompletionCallback() const;
    /// Takes every completed mip out of the queue (which is left empty).
    [[nodiscard]] std::vector<rhi::StreamedMip> TakeCompleted();

    /// By texture id; main thread only.
    std::unordered_map<std::uint32_t, StreamableTextureEntry> entries;

private:
    std::shared_ptr<CompletedMipQueue> m_completed;
};

}  // namespace kavo::app
