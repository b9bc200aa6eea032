#pragma once

#include <cstdint>
#include <string>

namespace kavo::online {

/// What the HTTP provider is built from: the shell fills it from the command
/// line and moves it into the provider.
struct HttpOnlineConfig {
    std::string url;                          // "http[s]://host[:port][/base]"; from --online-url
    std::string apiKey;                       // sent as "X-Kavo-Api-Key" when not empty; a secret, never logged
    std::int32_t connectTimeoutMs = 2000;     // per request
    std::int32_t readWriteTimeoutMs = 5000;   // used for both the read and the write time-out
};

}  // namespace kavo::online
