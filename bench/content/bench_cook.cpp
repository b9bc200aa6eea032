// Texture cooking: CookTexture on a 2048x2048 colour PNG at tier medium with
// ASTC only (decode, mip chain, encode, KTX2 container, write) against
// astcenc called directly on the same mip chain with the same configuration
// and thread count, writing nothing. `ratio` is our time per operation over
// the reference's (below 1: ours is faster); `ours_MPps` counts source
// megapixels per second.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <astcenc.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/tools/astc/astc_encoder.h"
#include "engine/tools/cook_settings.h"
#include "engine/tools/mip_chain.h"
#include "engine/tools/texture_cooker.h"
#include "engine/tools/thread_fan.h"

namespace {

using Clock = std::chrono::steady_clock;
// kSide * kSide is 4,194,304, which still fits an int. The rate counters below multiply in int
// before dividing by a double, so a side of 65536 would overflow.
constexpr int kSide = 2048;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// A photo-like colour image: smooth gradients with fine detail on top.
std::vector<std::uint8_t> ColourImage() {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kSide) * kSide * 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * kSide + x) * 4;
            const double u = static_cast<double>(x) / kSide;
            const double v = static_cast<double>(y) / kSide;
            // The amplitudes keep the sum between 0.5 and 254.5, so the cast to a byte stays in
            // range. Green stays between 7.5 and 247.5, and blue below 255 because u and v stay
            // below 1.
            p[0] = static_cast<std::uint8_t>(127.5 + 100.0 * std::sin(u * 17.0) + 27.0 * std::sin(x * 0.9));
            p[1] = static_cast<std::uint8_t>(127.5 + 120.0 * std::cos(v * 11.0 + u * 3.0));
            p[2] = static_cast<std::uint8_t>(255.0 * u * v);
            p[3] = 255;
        }
    }
    return pixels;
}

// astcenc alone: the tier-medium colour configuration (6x6, LDR, medium
// quality, perceptual) over every level, every thread on each level.
void ReferenceEncode(const std::vector<kavo::tools::MipLevel>& chain, unsigned threads) {
    astcenc_config config{};
    astcenc_context* context = nullptr;
    // The context is allocated from the config, so the order of the two calls matters: allocation
    // runs only once the init has filled it. The thread count given here bounds the thread indices
    // used below.
    if (astcenc_config_init(ASTCENC_PRF_LDR, 6, 6, 1, ASTCENC_PRE_MEDIUM, ASTCENC_FLG_USE_PERCEPTUAL, &config) !=
            ASTCENC_SUCCESS ||
        astcenc_context_alloc(&config, threads, &context) != ASTCENC_SUCCESS) {
        return;
    }
    const astcenc_swizzle swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    for (const kavo::tools::MipLevel& level : chain) {
        // Partial blocks at the edges count as whole ones, 16 bytes each: a side of 2048 needs
        // (2048 + 5) / 6 = 342 blocks, so the top level takes 342 * 342 * 16 = 1,871,424 bytes,
        // and a 1x1 level still gets one block.
        std::vector<std::uint8_t> blocks(static_cast<std::size_t>((level.width + 5) / 6) * ((level.height + 5) / 6) *
                                         16);
        void* slice = const_cast<std::uint8_t*>(level.pixels.data());
        astcenc_image image{level.width, level.height, 1, ASTCENC_TYPE_U8, &slice};
        std::vector<std::thread> workers;
        // Index 0 is left for the calling thread, so a count of 1 starts no workers. i is captured
        // by value because the loop changes it while workers run, and each thread needs its own
        // index.
        for (unsigned i = 1; i < threads; ++i) {
            workers.emplace_back(
                [&, i] { astcenc_compress_image(context, &image, &swizzle, blocks.data(), blocks.size(), i); });
        }
        astcenc_compress_image(context, &image, &swizzle, blocks.data(), blocks.size(), 0);
        // The workers hold references to image, swizzle and blocks, so they must finish before
        // this pass ends. The reset that readies the context for the next level must wait for them
        // too.
        for (std::thread& worker : workers) {
            worker.join();
        }
        astcenc_compress_reset(context);
        benchmark::DoNotOptimize(blocks.data());
    }
    astcenc_context_free(context);
}

void BM_CookTexture(benchmark::State& state) {
    std::string pattern = "/tmp/kavo_bench_cook_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("cannot create a temporary directory");
        return;
    }
    const std::filesystem::path dir(pattern);
    const std::vector<std::uint8_t> pixels = ColourImage();
    const std::string source = (dir / "colour.png").string();
    const std::string destination = (dir / "out/colour.png").string();
    if (stbi_write_png(source.c_str(), kSide, kSide, 4, pixels.data(), kSide * 4) == 0) {
        state.SkipWithError("cannot write the source image");
        return;
    }
    kavo::tools::GetCookSettings().textureFormats = kavo::tools::kCookASTC;
    kavo::tools::GetCookSettings().cookTier = 1;
    // Built once, outside the timed spans, from the same pixels as the PNG. PNG is lossless, so
    // both sides start from identical colours.
    const std::vector<kavo::tools::MipLevel> chain = kavo::tools::BuildMipChain(pixels.data(), kSide, kSide);
    const unsigned threads = kavo::tools::UsableThreadCount();

    double ours = std::numeric_limits<double>::max();
    double reference = std::numeric_limits<double>::max();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool cooked = kavo::tools::CookTexture(source, destination);
        const auto t1 = Clock::now();
        ReferenceEncode(chain, threads);
        const auto t2 = Clock::now();
        // Checked after t2, so the lookup is charged to neither side. The suffix is added to the
        // whole destination name, giving out/colour.png.astc.ktx2.
        if (!cooked || !std::filesystem::exists(destination + ".astc.ktx2")) {
            state.SkipWithError("the texture did not cook");
            break;
        }
        state.SetIterationTime(Seconds(t0, t1));
        ours = std::min(ours, Seconds(t0, t1));
        reference = std::min(reference, Seconds(t1, t2));
    }
    std::filesystem::remove_all(dir);
    state.counters["ratio"] = ours / reference;
    // Only the top level counts: 4.194304 megapixels cooked in 0.5 s give about 8.39, with the
    // smaller mips left out.
    state.counters["ours_MPps"] = kSide * kSide / ours / 1e6;
    state.counters["astcenc_MPps"] = kSide * kSide / reference / 1e6;
    state.counters["threads"] = threads;
}
BENCHMARK(BM_CookTexture)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
