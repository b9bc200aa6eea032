/*
 * Derives a request's key by hashing its bytes first and then a short settings string that ends in
 * that hash, so the content is read only once.
 */
#include "engine/scene/streaming/cell_load_request.h"

#include "engine/core/hashing/sha256.h"

namespace kavo::scene {

std::string MakeCellLoadKey(const CellLoadRequest& request) {
    const std::string contentHash = core::Sha256ToHex(core::Sha256(request.bytes.data(), request.bytes.size()));
    std::string settings;
    // The 4 covers the flag digit and three separators.
    settings.reserve(request.tag.size() + request.options.size() + contentHash.size() + 4);
    settings += request.flag ? '1' : '0';
    settings += '|';
    settings += request.tag;
    settings += '|';
    settings += request.options;
    settings += '|';
    settings += contentHash;
    return core::Sha256ToHex(core::Sha256(settings.data(), settings.size()));
}

}  // namespace kavo::scene
