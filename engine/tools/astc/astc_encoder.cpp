#include "engine/tools/astc/astc_encoder.h"

#include <astcenc.h>

#include <thread>

#include "engine/tools/ktx2_writer.h"

namespace kavo::tools {
namespace {

// Frees the context on every way out.
class AstcContext {
public:
    AstcContext() = default;
    ~AstcContext() {
        if (m_context != nullptr) {
            astcenc_context_free(m_context);
        }
    }
    AstcContext(const AstcContext&) = delete;
    AstcContext& operator=(const AstcContext&) = delete;
    astcenc_context** Out() { return &m_context; }
    astcenc_context* Get() const { return m_context; }

private:
    astcenc_context* m_context = nullptr;
};

}  // namespace

std::uint32_t HardwareThreadCount() {
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1u : count;
}

AstcEncodeResult EncodeAstcLevels(const std::vector<MipLevel>& levels, const AstcEncodeSettings& settings) {
    AstcEncodeResult result;
    const std::uint32_t threads = settings.threads == 0 ? 1u : settings.threads;
    astcenc_config config{};
    const unsigned flags = settings.perceptual ? ASTCENC_FLG_USE_PERCEPTUAL : 0u;
    astcenc_error status =
        astcenc_config_init(ASTCENC_PRF_LDR, settings.blockX, settings.blockY, 1, ASTCENC_PRE_MEDIUM, flags, &config);
    AstcContext context;
    if (status == ASTCENC_SUCCESS) {
        status = astcenc_context_alloc(&config, threads, context.Out());
    }
    if (status != ASTCENC_SUCCESS) {
        result.error = astcenc_get_error_string(status);
        return result;
    }
    const astcenc_swizzle identity{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    for (const MipLevel& level : levels) {
        std::vector<std::uint8_t> blocks(
            static_cast<std::size_t>(AstcLevelBytes(level.width, level.height, settings.blockX, settings.blockY)));
        void* slice = const_cast<std::uint8_t*>(level.pixels.data());  // the encoder only reads it
        astcenc_image image{level.width, level.height, 1, ASTCENC_TYPE_U8, &slice};
        std::vector<astcenc_error> outcomes(threads, ASTCENC_SUCCESS);
        const auto work = [&](std::uint32_t index) {
            outcomes[index] =
                astcenc_compress_image(context.Get(), &image, &identity, blocks.data(), blocks.size(), index);
        };
        std::vector<std::thread> helpers;
        helpers.reserve(threads - 1);
        for (std::uint32_t index = 1; index < threads; ++index) {
            helpers.emplace_back(work, index);
        }
        work(0);
        for (std::thread& helper : helpers) {
            helper.join();
        }
        for (const astcenc_error outcome : outcomes) {
            if (outcome != ASTCENC_SUCCESS) {
                result.error = astcenc_get_error_string(outcome);
                return result;
            }
        }
        status = astcenc_compress_reset(context.Get());
        if (status != ASTCENC_SUCCESS) {
            result.error = astcenc_get_error_string(status);
            return result;
        }
        result.levels.push_back(std::move(blocks));
    }
    result.ok = true;
    return result;
}

}  // namespace kavo::tools
