#pragma once

#include <string>
#include <vector>

#include "tests/common/test_online_backend.h"

namespace kavo::online {

/// Whether SentRequests marks the requests that carried a token.
enum class TokenMark { Off, On };

/// What a service sent the test backend, in order, one line a request:
/// "method target", then " body" when there was one, then " [token]" for a
/// request with an Authorization header when `mark` is On.
inline std::vector<std::string> SentRequests(const test::TestOnlineBackend& backend, TokenMark mark) {
    std::vector<std::string> sent;
    for (const test::RecordedRequest& r : backend.Requests()) {
        sent.push_back(r.method + " " + r.target + (r.body.empty() ? "" : " " + r.body) +
                       (mark == TokenMark::On && r.HasHeader("Authorization") ? " [token]" : ""));
    }
    return sent;
}

}  // namespace kavo::online
