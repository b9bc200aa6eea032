/*
 * Forwards each image request unchanged to the renderer's decoder; texels, sizes and failures all
 * come from there.
 */
#include "engine/scene/image_loader.h"

#include "engine/rhi/formats/image_decoder.h"

namespace kavo::scene {

std::uint8_t* LoadImageRGBA(const std::string& path, int* width, int* height, int* channels,
                            core::VfsPathSource source) {
    return rhi::DecodeImageRGBA(path, width, height, channels, source);
}

}  // namespace kavo::scene
