#include "engine/core/platform_thread.h"

#include <pthread.h>

#include <string>

namespace kavo::pal {

void SetCurrentThreadName(std::string_view name) {
    if (name.empty()) {
        return;
    }
    // Linux limits thread names to 15 bytes plus the terminator.
    std::string shortName(name.substr(0, 15));
    pthread_setname_np(pthread_self(), shortName.c_str());
}

}  // namespace kavo::pal
