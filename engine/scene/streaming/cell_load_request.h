#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kavo::scene {

struct CellLoadResult;

/// One piece of content to process. Everything but the path and the
/// completion enters the request's key.
struct CellLoadRequest {
    std::string path;                                       // what the request is about (not part of the key)
    std::vector<std::uint8_t> bytes;                        // input content
    std::string tag;                                        // processor name and version
    std::string options;                                    // processor settings
    bool flag = false;                                      // a processing variant
    std::function<void(const CellLoadResult&)> completion;  // may be empty
};

/// What processing (or the cache) answered for a request.
struct CellLoadResult {
    std::string key;
    std::vector<std::uint8_t> bytes;  // the output
    bool fromCache = false;
    bool ok = false;
    std::string error;
};

/// Turns a request into its result; the queue overwrites key and fromCache.
using CellLoadProcessor = std::function<CellLoadResult(const CellLoadRequest&)>;

/// The content key of a request: SHA-256 (64 lower-case hex digits) of
/// "flag|tag|options|hash of the bytes". Requests that differ only in path
/// share a key.
[[nodiscard]] std::string MakeCellLoadKey(const CellLoadRequest& request);

}  // namespace kavo::scene
