/*
 * Compresses the levels of a mip chain into ASTC blocks with astcenc, several threads sharing one
 * context. The constructor sets up the context and keeps any error as text, which Encode returns
 * before touching a level. Encode checks the output sizes, then its threads go through the levels
 * in step, with a barrier between levels at which the context is reset. EncodeAstcLevels wraps
 * this for one-off use: it allocates the outputs, makes an encoder and runs it once.
 */
#include "engine/tools/astc/astc_encoder.h"

#include <astcenc.h>

#include <atomic>
#include <barrier>
#include <optional>

#include "engine/tools/ktx2_writer.h"
#include "engine/tools/thread_fan.h"

namespace kavo::tools {
namespace {

constexpr astcenc_swizzle kIdentity{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};

// The first failure of any thread is the one reported.
class FirstFailure {
public:
    void Note(astcenc_error status) {
        // The exchange succeeds just while the status is still success, so a later failure from
        // another thread leaves the first in place.
        int expected = ASTCENC_SUCCESS;
        m_status.compare_exchange_strong(expected, static_cast<int>(status));
    }
    [[nodiscard]] bool Failed() const { return m_status.load() != ASTCENC_SUCCESS; }
    [[nodiscard]] const char* Text() const {
        return astcenc_get_error_string(static_cast<astcenc_error>(m_status.load()));
    }

private:
    std::atomic<int> m_status{ASTCENC_SUCCESS};
};

}  // namespace

AstcEncoder::AstcEncoder(const AstcEncodeSettings& settings) : m_settings(settings) {
    // The context is allocated for this many threads and Encode starts the same number, so zero is
    // raised to one before either reads it.
    if (m_settings.threads == 0) {
        m_settings.threads = 1;
    }
    astcenc_config config{};
    const unsigned flags = settings.perceptual ? ASTCENC_FLG_USE_PERCEPTUAL : 0u;
    astcenc_error status =
        astcenc_config_init(ASTCENC_PRF_LDR, settings.blockX, settings.blockY, 1, ASTCENC_PRE_MEDIUM, flags, &config);
    if (status == ASTCENC_SUCCESS) {
        status = astcenc_context_alloc(&config, m_settings.threads, &m_context);
    }
    if (status != ASTCENC_SUCCESS) {
        // A null context marks the failed setup for both Encode and the destructor.
        m_context = nullptr;
        m_error = astcenc_get_error_string(status);
    }
}

AstcEncoder::~AstcEncoder() {
    if (m_context != nullptr) {
        astcenc_context_free(m_context);
    }
}

bool AstcEncoder::Encode(std::span<const MipLevel> levels, std::span<const std::span<std::uint8_t>> outputs,
                         std::string& error) {
    if (m_context == nullptr) {
        error = m_error;
        return false;
    }
    if (outputs.size() != levels.size()) {
        error = "one output per level is needed";
        return false;
    }
    // Both vectors get their full size up front, because each image keeps a pointer to its element
    // of slices.
    std::vector<void*> slices(levels.size());
    std::vector<astcenc_image> images(levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // A 16x16 level in 6x6 blocks needs 3x3 blocks of 16 bytes, so its output must be 144
        // bytes.
        if (outputs[i].size() !=
            AstcLevelBytes(levels[i].width, levels[i].height, m_settings.blockX, m_settings.blockY)) {
            error = "an output does not hold its level's blocks";
            return false;
        }
        slices[i] = const_cast<std::uint8_t*>(levels[i].pixels.data());  // the encoder only reads it
        images[i] = astcenc_image{levels[i].width, levels[i].height, 1, ASTCENC_TYPE_U8, &slices[i]};
    }

    // The threads stay for the whole chain: after each level the last one
    // to arrive readies the context for the next, then all move on together.
    FirstFailure failure;
    // Runs on one thread while the others wait, so no thread is compressing during the reset.
    // std::barrier requires a completion function that does not throw, hence noexcept.
    const auto levelDone = [this, &failure]() noexcept {
        const astcenc_error status = astcenc_compress_reset(m_context);
        if (status != ASTCENC_SUCCESS) {
            failure.Note(status);
        }
    };
    std::optional<std::barrier<decltype(levelDone)>> between;
    // The barrier is built from the count given here; one that expected more threads than run
    // would never open.
    RunOnThreads(
        m_settings.threads, [&](std::uint32_t count) { between.emplace(count, levelDone); },
        [&](std::uint32_t index) {
            for (std::size_t i = 0; i < levels.size(); ++i) {
                if (!failure.Failed()) {
                    const astcenc_error status = astcenc_compress_image(m_context, &images[i], &kIdentity,
                                                                        outputs[i].data(), outputs[i].size(), index);
                    if (status != ASTCENC_SUCCESS) {
                        failure.Note(status);
                    }
                }
                // Reached after a failure too: a thread that left the loop early would keep the
                // others waiting at the barrier.
                between->arrive_and_wait();
            }
        });
    if (failure.Failed()) {
        error = failure.Text();
        return false;
    }
    return true;
}

AstcEncodeResult EncodeAstcLevels(const std::vector<MipLevel>& levels, const AstcEncodeSettings& settings) {
    AstcEncodeResult result;
    std::vector<std::span<std::uint8_t>> outputs;
    result.levels.reserve(levels.size());
    for (const MipLevel& level : levels) {
        result.levels.emplace_back(
            static_cast<std::size_t>(AstcLevelBytes(level.width, level.height, settings.blockX, settings.blockY)));
        // The span views the buffer of the vector just added, which must keep its size until
        // Encode returns.
        outputs.emplace_back(result.levels.back());
    }
    AstcEncoder encoder(settings);
    result.ok = encoder.Encode(levels, outputs, result.error);
    if (!result.ok) {
        // Drops all levels on failure, so a caller gets no partly encoded chain.
        result.levels.clear();
    }
    return result;
}

}  // namespace kavo::tools
