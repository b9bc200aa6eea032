#pragma once

#include "engine/online/http/http_online_provider.h"
#include "tests/common/test_online_backend.h"
#include "tests/online/backend_config.h"

namespace kavo::online {

/// A local test backend and the REST provider pointed at it, made in that
/// order (the provider is gone before its backend): the base of the HTTP
/// service tests' fixtures, which add the service they test.
struct BackendProvider {
    test::TestOnlineBackend backend;
    HttpOnlineProvider provider{BackendConfig(backend)};
};

}  // namespace kavo::online
