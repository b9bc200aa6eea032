// The streaming console commands: r.worldstream configures and enables the
// cell streamer; r.texstream.test runs the streamed-texture chain once, from
// baking a file to a GPU texture.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include "engine/app/engine.h"
#include "engine/app/streaming/streamable_texture_table.h"
#include "engine/app/streaming/world_streaming_subsystem.h"
#include "engine/core/console/console_args.h"
#include "engine/core/console/console_system.h"
#include "engine/core/files/streamable_texture.h"
#include "engine/core/jobs/job_system.h"
#include "engine/core/log.h"
#include "engine/rhi/renderer.h"

namespace kavo::app {
namespace {

using core::Log;
using core::LogLevel;

// The one key under which the test registers, requests and looks up its texture; the three uses
// must agree.
constexpr std::uint32_t kDemoTextureId = 0xd30001;
constexpr std::uint32_t kDemoSize = 32;

// The optional cell size and ring of r.worldstream, both read before
// anything is configured; false when a given one is no finite whole-word
// number. A ring beyond the 32-bit range is clamped to it (Configure then
// clamps it to its own limits).
bool ParseStreamingLimits(const core::ConsoleArgs& args, float& cellSize, std::int32_t& ring) {
    // args[0] is the cell folder, so the size is at index 1 and the ring at index 2. An argument
    // that is not given leaves the caller's default in place. A bad ring returns false after
    // cellSize may already have been written, so the outputs count only when the result is true.
    if (args.size() > 1) {
        const std::optional<float> size = core::ParseFloatArgument(args[1]);
        if (!size) {
            return false;
        }
        cellSize = *size;
    }
    if (args.size() > 2) {
        const std::optional<std::int64_t> radius = core::ParseIntArgument(args[2]);
        if (!radius) {
            return false;
        }
        // Clamped while still 64 bits wide, before the cast: 5000000000 becomes 2147483647 instead
        // of wrapping to an unrelated ring.
        ring = static_cast<std::int32_t>(std::clamp<std::int64_t>(*radius, std::numeric_limits<std::int32_t>::min(),
                                                                  std::numeric_limits<std::int32_t>::max()));
    }
    return true;
}

// The 32 x 32 demo texture: a full chain, each mip one colour, stored
// smallest mip first.
rhi::StreamableTexture BakeDemoTexture() {
    rhi::StreamableTexture texture;
    texture.width = kDemoSize;
    texture.height = kDemoSize;
    texture.format = 1;
    std::uint32_t mipCount = 1;
    // Counts the halvings down to one texel: 32, 16, 8, 4 and 2 each add a mip to the first, which
    // gives 6.
    for (std::uint32_t size = kDemoSize; size > 1; size >>= 1) {
        ++mipCount;
    }
    texture.mips.resize(mipCount);
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < mipCount; ++i) {
        rhi::StreamableMip& mip = texture.mips[i];
        mip.width = std::max(1u, texture.width >> i);
        mip.height = std::max(1u, texture.height >> i);
        // Four bytes per texel, matching the texel array written below. The six sizes are 4096,
        // 1024, 256, 64, 16 and 4 bytes, 5460 in total.
        mip.size = mip.width * mip.height * 4;
        total += mip.size;
    }
    std::uint32_t offset = 0;
    // Runs from the last mip to the first, and the test before the decrement lets the unsigned
    // index stop after 0. The 1 x 1 mip gets offset 0, the next ones 4, 20, 84 and 340, and the
    // full-size mip 1364, so it ends exactly at the total.
    for (std::uint32_t i = mipCount; i-- > 0;) {
        texture.mips[i].offset = offset;
        offset += texture.mips[i].size;
    }
    texture.pixels.assign(total, 0);
    for (std::uint32_t j = 0; j < mipCount; ++j) {
        const rhi::StreamableMip& mip = texture.mips[j];
        // The first channel tells the mips apart: 40 for mip 0, up to 190 for mip 5. A chain of
        // more than 8 mips would exceed 255 and wrap in the cast.
        const std::uint8_t texel[4] = {static_cast<std::uint8_t>(40 + 30 * j), 80, 200, 255};
        for (std::uint32_t at = mip.offset; at < mip.offset + mip.size; at += 4) {
            std::copy(texel, texel + 4, texture.pixels.begin() + at);
        }
    }
    return texture;
}

}  // namespace

// Both handlers capture this and read the engine's members when the command runs, not when it is
// registered. Subsystems may therefore be created later, but the engine must outlive any call to
// the commands.
void Engine::RegisterStreamingCommands() {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    console.RegisterCommand("r.worldstream",
                            "World-partition cell streaming: r.worldstream <cellDir> [cellSize=100] [ring=1].",
                            [this](const core::ConsoleArgs& args) -> std::string {
                                WorldStreamingSubsystem* streaming = m_worldStreaming.get();
                                if (args.empty()) {
                                    const bool on = streaming != nullptr && streaming->enabled;
                                    return std::string("r.worldstream ") + (on ? "enabled" : "disabled") +
                                           " (usage: r.worldstream <cellDir> [cellSize] [ring])";
                                }
                                if (streaming == nullptr) {
                                    return "world streaming not initialised";
                                }
                                float cellSize = 100.0f;
                                std::int32_t ring = 1;
                                // Parsed in full before Configure, so a bad number leaves the
                                // current streaming setup untouched.
                                if (!ParseStreamingLimits(args, cellSize, ring)) {
                                    return "usage: r.worldstream <cellDir> [cellSize] [ring]";
                                }
                                streaming->Configure(args[0], cellSize, ring);
                                // Logs the values read back from the streamer, not the arguments,
                                // so the line shows what Configure really kept.
                                Log(LogLevel::Info, "App", "World streaming enabled: cellDir='{}' cellSize={} ring={}",
                                    streaming->cellsDir, streaming->grid.cellSize, streaming->grid.radius);
                                return "r.worldstream enabled: " + args[0];
                            });

    console.RegisterCommand(
        "r.texstream.test",
        "Streamed-texture smoke: bake a .kavotex, stream a mip off-thread, and upload it to a real GPU texture. "
        "Proves the streamer->GPU chain.",
        [this](const core::ConsoleArgs&) -> std::string {
            // Everything the chain needs is checked before the bake, so a run that cannot finish
            // writes no file.
            if (!m_renderer) {
                return "no renderer";
            }
            if (!m_worldStreaming || !m_streamableTextures) {
                return "texture streaming not initialised";
            }
            core::JobSystem& jobs = core::JobSystem::Get();
            if (!jobs.IsStarted()) {
                return "job system not initialised";
            }
            const std::string path = m_savedDir + "/StreamTest/demo.kavotex";
            if (!rhi::SaveStreamableTexture(path, BakeDemoTexture())) {
                return "failed to bake demo .kavotex";
            }
            // The file must exist under this path by now, since the mip requested below is loaded
            // from it.
            if (!RegisterStreamableTexture(kDemoTextureId, path)) {
                return "register failed";
            }
            rhi::TextureStreamer& streamer = m_worldStreaming->textureStreamer;
            streamer.RequestMip(kDemoTextureId, 0, 1.0f);
            // The main thread helps the workers rather than blocking, so the
            // load finishes even when no worker is free.
            const std::uint32_t self = core::JobSystem::GetThreadIndex();
            // Each counter stands for work this pump started. All of them must be done before the
            // upload step, or the mip's bytes may not have arrived yet.
            for (const std::shared_ptr<core::JobCounter>& counter : streamer.PumpFrame(4)) {
                while (!counter->IsDone()) {
                    // Runs one queued job on this thread; with none to take, the load is already
                    // running elsewhere, and yielding gives that thread the processor.
                    if (!jobs.TryRunOne(self)) {
                        std::this_thread::yield();
                    }
                }
            }
            // Called here directly so that the result can be checked within the same command
            // instead of in a later frame.
            PumpTextureStreamUploads();
            const auto found = m_streamableTextures->entries.find(kDemoTextureId);
            // A handle of 0 means that no GPU texture was made, so an entry alone does not count
            // as success.
            if (found == m_streamableTextures->entries.end() || found->second.gpuTexture == 0) {
                return "upload did not complete";
            }
            return "streamed mip 0 (32x32) -> GPU texture " + std::to_string(found->second.gpuTexture) +
                   ", resident bytes " + std::to_string(streamer.uploaded.ResidentBytes());
        });
}

}  // namespace kavo::app
