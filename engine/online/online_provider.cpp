#include "engine/online/online_provider.h"

namespace kavo::online {
namespace {

// Written at start-up and shutdown and read by console commands, all on the
// main thread, so a plain pointer is enough.
OnlineProvider* g_provider = nullptr;

}  // namespace

void SetOnlineProvider(OnlineProvider* provider) {
    g_provider = provider;
}

OnlineProvider* GetOnlineProvider() {
    return g_provider;
}

}  // namespace kavo::online
