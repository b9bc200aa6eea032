#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/common/test_online_backend.h"

namespace kavo::online {

/// One call of a REST service against the test backend: the answer the
/// backend gives, the call (with its own checks of what it returns) and the
/// request the backend must see, as "method target body".
struct OneRequestCase {
    const char* name;
    test::BackendAnswer answer;
    std::function<void()> call;
    std::string request;
};

/// Runs each case on its own and checks that its call sent exactly its one
/// request; `alsoCheck`, when given, looks further at that request (headers).
inline void ExpectOneRequestEach(test::TestOnlineBackend& backend, const std::vector<OneRequestCase>& cases,
                                 const std::function<void(const test::RecordedRequest&)>& alsoCheck = nullptr) {
    for (const OneRequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        backend.ClearRequests();
        backend.Script("", "", c.answer);
        c.call();
        const std::vector<test::RecordedRequest> requests = backend.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method + " " + requests[0].target + " " + requests[0].body, c.request);
        if (alsoCheck) {
            alsoCheck(requests[0]);
        }
    }
}

}  // namespace kavo::online
