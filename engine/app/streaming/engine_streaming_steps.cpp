// Streaming in the engine: the start-up step that creates the world-streaming
// subsystem and the streamable-texture table, the registration of a
// streamable texture, the per-frame upload of finished mip loads, the cell
// tick around the camera, and the shutdown step that drops the table.
#include <fstream>
#include <string>
#include <vector>

#include "engine/app/engine.h"
#include "engine/app/streaming/streamable_texture_table.h"
#include "engine/app/streaming/world_streaming_subsystem.h"
#include "engine/core/files/streamable_texture.h"
#include "engine/core/log.h"
#include "engine/rhi/renderer.h"
#include "engine/rhi/texture_desc.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

void Engine::StartWorldStreaming() {
    m_worldStreaming = std::make_unique<WorldStreamingSubsystem>();
    m_streamableTextures = std::make_unique<StreamableTextureTable>();
    RegisterStreamingCommands();
}

void Engine::StopStreamableTextures() {
    // Loads still in flight hold the completed-mip queue, not the table, so
    // they finish into live memory; their mips are dropped with the queue.
    m_streamableTextures.reset();
}

bool Engine::RegisterStreamableTexture(std::uint32_t textureId, const std::string& path) {
    if (!m_streamableTextures || !m_worldStreaming) {
        return false;
    }
    StreamableTextureEntry entry;
    std::uint32_t mipCount = 0;
    std::uint32_t payloadSize = 0;
    std::ifstream stream;
    if (!rhi::OpenStreamableTexture(path, entry.texture, mipCount, payloadSize, stream)) {
        Log(LogLevel::Warning, "Rendering", "Streamable texture register failed (bad header): {}", path);
        return false;
    }
    stream.close();
    StreamableTextureEntry& stored = m_streamableTextures->entries[textureId];
    // The replaced entry's upload would otherwise be lost with its handle.
    if (stored.gpuTexture != 0 && m_renderer) {
        m_renderer->ReleaseGPUTexture(stored.gpuTexture);
    }
    stored = std::move(entry);
    m_worldStreaming->textureStreamer.RegisterTexture(textureId, path, m_streamableTextures->MakeCompletionCallback());
    return true;
}

void Engine::PumpTextureStreamUploads() {
    if (!m_renderer || !m_streamableTextures) {
        return;
    }
    rhi::Renderer& renderer = *m_renderer;
    const std::vector<rhi::StreamedMip> completed = m_streamableTextures->TakeCompleted();
    for (const rhi::StreamedMip& mip : completed) {
        const auto found = m_streamableTextures->entries.find(mip.textureId);
        if (!mip.success || mip.texels.empty() || found == m_streamableTextures->entries.end()) {
            continue;
        }
        StreamableTextureEntry& entry = found->second;
        const std::vector<rhi::StreamableMip>& mips = entry.texture.mips;
        if (mip.mipIndex >= mips.size()) {
            continue;
        }
        const rhi::StreamableMip& record = mips[mip.mipIndex];
        if (static_cast<std::uint64_t>(mip.texels.size()) !=
            static_cast<std::uint64_t>(record.width) * record.height * 4u) {
            continue;
        }
        rhi::TextureDesc desc;
        desc.width = record.width;
        desc.height = record.height;
        desc.format = rhi::Format::RGBA8Srgb;
        desc.generateMips = true;
        desc.pixels = mip.texels.data();
        const std::uint32_t gpuTexture = renderer.CreateGPUTexture(desc);
        if (gpuTexture == rhi::Renderer::kInvalidTextureId || gpuTexture == 0) {
            continue;
        }
        // The replaced texture may still be sampled by a frame in flight;
        // the renderer frees it once none can.
        if (entry.gpuTexture != 0) {
            renderer.ReleaseGPUTexture(entry.gpuTexture);
        }
        entry.gpuTexture = gpuTexture;
        entry.residentMip = mip.mipIndex;
        if (m_worldStreaming) {
            // No budget is set, so nothing is evicted.
            (void)m_worldStreaming->textureStreamer.uploaded.Record(mip.textureId, mip.texels.size());
        }
        Log(LogLevel::Info, "App", "Texture stream: id {} mip {} ({}x{}) uploaded -> GPU tex {}", mip.textureId,
            mip.mipIndex, record.width, record.height, gpuTexture);
    }
}

void Engine::TickWorldStreaming(const glm::vec3& focus) {
    if (m_worldStreaming && m_world) {
        m_worldStreaming->Tick(*m_world, focus);
    }
}

}  // namespace kavo::app
