#pragma once

#include <string>

namespace kavo::diagnostics {

/// The address and port at the other end of connected socket `fd`, as the
/// HTTP library's streams report them; `ip` and `port` are left as they are
/// when the system cannot tell.
void DescribePeerAddress(int fd, std::string& ip, int& port);

/// The same for this end of `fd`.
void DescribeLocalAddress(int fd, std::string& ip, int& port);

}  // namespace kavo::diagnostics
