#pragma once

#include <string_view>

namespace kavo::online {

/// Whether a URL's host names this machine's loopback interface
/// ("localhost" in any case, or an IPv4 address in 127.0.0.0/8), so that
/// nothing sent to it leaves the machine.
[[nodiscard]] bool IsLoopbackHost(std::string_view host);

}  // namespace kavo::online
