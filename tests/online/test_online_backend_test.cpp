// The shared REST test backend's own promises that the online tests (and
// the crash uploader's) build on: scripts before routes, counted scripts,
// multipart items recorded.
#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/common/test_online_backend.h"

namespace kavo::test {
namespace {

TEST(TestOnlineBackendTest, ScriptsRunOutRoutesMatchByLongestPathAndMultipartItemsAreKept) {
    TestOnlineBackend backend;
    ASSERT_TRUE(backend.Ok());
    httplib::Client client("127.0.0.1", backend.Port());
    backend.SetRoute("GET", "/v1/a/", [](const RecordedRequest&) { return BackendAnswer::Json(200, "prefix"); });
    backend.SetRoute("GET", "/v1/a/b", [](const RecordedRequest& r) { return BackendAnswer::Json(200, "exact " + r.target); });
    // The count of 2 is shared by all targets under the path: the first GET of /v1/a/b and the
    // first of /v1/a/c use it up, although both have a matching route.
    backend.Script("GET", "/v1/a/", BackendAnswer::Status(500), 2);
    // The order of the rows matters, since the first two consume the script. The third then picks
    // the exact route over the shorter prefix, and its echoed target shows that the query is kept
    // but ignored for matching.
    const char* expected[][2] = {{"/v1/a/b", "500"}, {"/v1/a/c", "500"}, {"/v1/a/b?q=1", "exact /v1/a/b?q=1"},
                                 {"/v1/a/c", "prefix"}, {"/v1/z", "404"}};
    for (const auto& e : expected) {
        const httplib::Result res = client.Get(e[0]);
        ASSERT_TRUE(res) << e[0];
        EXPECT_EQ(res->status == 200 ? res->body : std::to_string(res->status), e[1]) << e[0];
    }
    const httplib::MultipartFormDataItems items = {{"dump", "MDMP", "r.dmp", "application/octet-stream"},
                                                   {"metadata", "{}", "r.json", "application/json"}};
    // Checks only that a response arrived, not its status; no route was set for /upload, and the
    // request is recorded all the same.
    ASSERT_TRUE(client.Post("/upload", items));
    const std::vector<RecordedRequest> requests = backend.Requests();
    // Five GETs and one POST, scripted and 404 answers included, so the upload is at index 5. The
    // ASSERTs on sizes guard the indexing below.
    ASSERT_EQ(requests.size(), 6u);
    ASSERT_EQ(requests[5].parts.size(), 2u);
    EXPECT_EQ(requests[5].parts[0].name, "dump");
    EXPECT_EQ(requests[5].parts[0].fileName, "r.dmp");
    EXPECT_EQ(requests[5].parts[0].contentType, "application/octet-stream");
    EXPECT_EQ(requests[5].parts[0].content, "MDMP");
    EXPECT_EQ(requests[5].parts[1].content, "{}");
}

}  // namespace
}  // namespace kavo::test
