#include "engine/online/private/loopback_host.h"

#include <arpa/inet.h>

#include <string>

namespace kavo::online {

bool IsLoopbackHost(std::string_view host) {
    if (host.size() == 9) {
        std::string lower(host);
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        if (lower == "localhost") {
            return true;
        }
    }
    // Only the strict dotted-quad form counts; "127.1" or "0x7f.0.0.1" would
    // be resolved differently by different resolvers.
    in_addr address{};
    if (inet_pton(AF_INET, std::string(host).c_str(), &address) != 1) {
        return false;
    }
    return (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace kavo::online
