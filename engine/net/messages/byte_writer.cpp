/*
 * Makes the build fail on a big-endian host, as the inline writers copy memory unchanged.
 */
#include "engine/net/messages/byte_writer.h"

#include <bit>

namespace kavo::net {

static_assert(std::endian::native == std::endian::little, "the wire is little-endian and so is the host");

}  // namespace kavo::net
