#pragma once

#include "engine/online/http/http_online_provider.h"
#include "tests/common/test_online_backend.h"

namespace kavo::online {

/// The REST provider's settings for a local test backend: its URL and no key.
inline HttpOnlineConfig BackendConfig(const test::TestOnlineBackend& backend) {
    HttpOnlineConfig config;
    config.url = backend.Url();
    return config;
}

}  // namespace kavo::online
