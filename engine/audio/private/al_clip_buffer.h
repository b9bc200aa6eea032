#pragma once

#include <cstdint>
#include <string>

#include "engine/audio/audio_result.h"

namespace kavo::audio {

class AudioLogBridge;

/// Decoded clips larger than this (in bytes of float samples) are refused, so
/// a file cannot make the engine hold unbounded memory.
inline constexpr std::uint64_t kMaxDecodedClipBytes = 512ull << 20;

/// The AL buffer format of interleaved float frames with this many channels;
/// 0 when the output cannot take them.
[[nodiscard]] int FloatBufferFormat(std::uint32_t channels);

/// Decodes a whole clip, read through the file bridge, into a new AL buffer
/// (the caller owns it and frees it with DeleteClipBuffer). Needs a current
/// context. The bridge's codes for unreadable files, InvalidFile for data the
/// decoder does not know, FormatNotSupported for a channel layout the output
/// cannot take, TooBig above kMaxDecodedClipBytes.
[[nodiscard]] AudioResult DecodeClipToBuffer(const std::string& path, const AudioLogBridge& log,
                                             std::uint32_t* buffer);

void DeleteClipBuffer(std::uint32_t buffer);

}  // namespace kavo::audio
