#pragma once

#include <cstdint>
#include <string>

namespace kavo::online {

/// The outcome of one request to the REST backend.
struct HttpResult {
    bool ok = false;          // a response arrived (whatever its status)
    std::int32_t status = 0;  // HTTP status; 0 without a response
    std::string body;         // the response body; empty without a response
};

}  // namespace kavo::online
