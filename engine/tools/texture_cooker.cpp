#include "engine/tools/texture_cooker.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stb/stb_image.h>

#include "engine/core/log.h"
#include "engine/core/platform/platform_file.h"
#include "engine/tools/cook_output.h"
#include "engine/tools/importer_registry.h"
#include "engine/core/platform/signal_stack.h"
#include "engine/scene/image_loader.h"
#include "engine/tools/astc/astc_encoder.h"
#include "engine/tools/cook_memory.h"
#include "engine/tools/cook_settings.h"
#include "engine/tools/ktx2_writer.h"
#include "engine/tools/mip_chain.h"
#include "engine/tools/production_cookers.h"
#include "engine/tools/thread_fan.h"

namespace kavo::tools {
namespace {

using core::Log;
using core::LogLevel;

// Sibling suffixes by format bit.
struct Sibling {
    std::uint32_t format;
    const char* suffix;
};
constexpr Sibling kSiblings[] = {{kCookBC7, ".dds"}, {kCookASTC, ".astc.ktx2"}, {kCookETC2, ".etc2.ktx2"}};

bool EndsWith(const std::string& text, const char* suffix) {
    const std::string_view end(suffix);
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What the ASTC sibling of a source is encoded with, known before the image
// is decoded.
struct AstcPlan {
    TextureCompressionFormat code = TextureCompressionFormat::ASTC6x6;
    AstcEncodeSettings settings;
};

AstcPlan PlanAstcSibling(const std::string& source, const CookTierRow& tier) {
    const bool normalMap = IsNormalMapName(source);
    AstcPlan plan;
    plan.code = normalMap ? tier.normalBlock : tier.colourBlock;
    const AstcBlockSize block = AstcBlockDimensionFor(plan.code);
    plan.settings.blockX = block.x;
    plan.settings.blockY = block.y;
    plan.settings.perceptual = !normalMap;
    plan.settings.threads = UsableThreadCount();
    return plan;
}

// Building the encoder's tables takes about as long as a tenth of a large
// texture's encode on one thread, so it runs while the image decodes; when no
// thread can be had it is built on first use instead.
std::future<std::unique_ptr<AstcEncoder>> StartAstcEncoder(const AstcEncodeSettings& settings) {
    const auto make = [settings] {
        pal::EnsureSignalStack();  // on its own thread, like every thread of the engine
        return std::make_unique<AstcEncoder>(settings);
    };
    try {
        return std::async(std::launch::async, make);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, make);
    }
}

// Writes the ASTC sibling of the mobile chain; true when the file was written.
// The blocks are encoded straight into their place in the file, which is
// written in one go.
bool CookAstcSibling(const std::string& source, const std::string& destination, std::span<const MipLevel> chain,
                     const AstcPlan& plan, AstcEncoder& encoder) {
    std::vector<Ktx2Extent> extents;
    extents.reserve(chain.size());
    for (const MipLevel& level : chain) {
        extents.push_back({level.width, level.height});
    }
    const std::string path = destination + ".astc.ktx2";
    AstcKtx2File file(plan.settings.blockX, plan.settings.blockY, extents);
    if (!file.Valid()) {
        Log(LogLevel::Warning, "Asset", "CookTexture: KTX2 write failed for '{}': {}", path,
            "the levels do not fit the block format");
        return false;
    }
    std::vector<std::span<std::uint8_t>> outputs;
    outputs.reserve(chain.size());
    for (std::size_t i = 0; i < chain.size(); ++i) {
        outputs.push_back(file.LevelData(i));
    }
    std::string error;
    if (!encoder.Encode(chain, outputs, error)) {
        Log(LogLevel::Warning, "Asset", "CookTexture: ASTC encode failed for '{}': {} — no ASTC sibling", source,
            error);
        return false;
    }
    const std::vector<std::uint8_t>& bytes = file.Bytes();
    if (!WriteCookedFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        Log(LogLevel::Error, "Asset", "CookTexture: failed to write '{}'", path);
        return false;
    }
    Log(LogLevel::Info, "Asset", "CookTexture: '{}' -> {} KTX2 ({}x{}, {} mips, {} KB)", source,
        TextureCompressionFormatName(plan.code), chain.front().width, chain.front().height, chain.size(),
        bytes.size() / 1024);
    return true;
}

// A sibling an earlier cook wrote must not outlive a source this run did not
// cook into it; one the source tree holds itself is the walk's to copy.
void RemoveStaleSiblings(const std::string& source, const std::string& destination, std::uint32_t written) {
    for (const Sibling& sibling : kSiblings) {
        if ((written & sibling.format) != 0) {
            continue;
        }
        const std::string stale = destination + sibling.suffix;
        if (IsCookedRegularFile(stale) && !pal::IsRegularFile(source + sibling.suffix)) {
            RemoveCookedFile(stale);
        }
    }
}

std::uint32_t LoadBE32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

std::optional<ImageSize> ReadImageHeaderSize(const std::string& path) {
    // Opened without blocking and read only when a regular file: a pipe
    // named like an image never stalls the cook.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    unsigned char header[24] = {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const ssize_t got = regular ? ::pread(fd, header, sizeof header, 0) : -1;
    ::close(fd);
    if (got < 0) {
        return std::nullopt;
    }
    // A PNG's first chunk is IHDR with the size: read here, because the
    // decoder's own header check gives up on very large claims without
    // saying the size.
    static constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (got == static_cast<ssize_t>(sizeof header) && std::equal(kPngSignature, kPngSignature + 8, header) &&
        std::equal(header + 12, header + 16, "IHDR")) {
        return ImageSize{LoadBE32(header + 16), LoadBE32(header + 20)};
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    if (stbi_info(path.c_str(), &width, &height, &channels) == 0 || width <= 0 || height <= 0) {
        return std::nullopt;
    }
    return ImageSize{static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)};
}

CookTierRow CookTierRowFor(std::uint8_t tier) {
    switch (tier) {
        case 0:
            return {1024, TextureCompressionFormat::ASTC8x8, TextureCompressionFormat::ASTC6x6};
        case 2:
            return {4096, TextureCompressionFormat::ASTC4x4, TextureCompressionFormat::ASTC4x4};
        default:
            return {2048, TextureCompressionFormat::ASTC6x6, TextureCompressionFormat::ASTC4x4};
    }
}

bool IsNormalMapName(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    name = name.substr(0, name.find('.'));
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (name.size() >= 6 && name.find("normal") != std::string::npos) {
        return true;
    }
    for (const char* suffix : {"_n", "_nrm", "_norm"}) {
        if (name.size() > std::string_view(suffix).size() && EndsWith(name, suffix)) {
            return true;
        }
    }
    return false;
}

bool CookTexture(std::string_view sourceView, std::string_view destinationView) {
    RetainCookMemory();
    const std::string source(sourceView);
    const std::string destination(destinationView);
    // The size is checked from the header before anything is copied or
    // decoded: a few hundred bytes may claim gigabytes of pixels.
    const std::optional<ImageSize> size = ReadImageHeaderSize(source);
    if (size && size->width * size->height > kCookMaxTexturePixels) {
        const std::string reason = std::to_string(size->width) + "x" + std::to_string(size->height) +
                                   " pixels, more than the cook's budget of " + std::to_string(kCookMaxTexturePixels) +
                                   " (8192x8192)";
        Log(LogLevel::Error, "Asset", "CookTexture: '{}' refused: {}", source, reason);
        RefuseImport(reason);
        return false;
    }
    if (!CopyCookedFile(source, destination)) {
        Log(LogLevel::Error, "Asset", "CookTexture: failed to copy '{}'", source);
        return false;
    }
    std::uint32_t formats = GetCookSettings().textureFormats & kAvailableCookTextureFormats;
    struct stat st {};
    if (formats != 0 && ::stat(source.c_str(), &st) == 0 &&
        static_cast<std::uint64_t>(st.st_size) > kCookMaxDecodedFileBytes) {
        Log(LogLevel::Warning, "Asset", "CookTexture: '{}' is larger than the {} bytes the cook decodes — copied uncooked",
            source, kCookMaxDecodedFileBytes);
        formats = 0;
    }
    std::uint32_t written = 0;
    if (formats != 0) {
        const CookTierRow tier = CookTierRowFor(GetCookSettings().cookTier);
        const AstcPlan astc = PlanAstcSibling(source, tier);
        std::future<std::unique_ptr<AstcEncoder>> astcEncoder;
        if ((formats & kCookASTC) != 0) {
            astcEncoder = StartAstcEncoder(astc.settings);
        }
        int width = 0;
        int height = 0;
        int channels = 0;
        std::uint8_t* pixels = scene::LoadImageRGBA(source, &width, &height, &channels, core::VfsPathSource::User);
        if (pixels == nullptr) {
            Log(LogLevel::Warning, "Asset", "CookTexture: '{}' not decodable — copied uncooked", source);
        } else {
            const std::vector<MipLevel> chain =
                BuildMipChain(pixels, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
            std::free(pixels);
            if (astcEncoder.valid()) {
                const std::unique_ptr<AstcEncoder> encoder = astcEncoder.get();
                const std::span<const MipLevel> mobile = std::span(chain).subspan(FirstLevelWithin(chain, tier.maxSide));
                if (CookAstcSibling(source, destination, mobile, astc, *encoder)) {
                    written |= kCookASTC;
                }
            }
        }
    }
    RemoveStaleSiblings(source, destination, written);
    return true;
}

}  // namespace kavo::tools
