// The HTTP cloud save service against the local test backend: the requests
// it sends, the status rules, the download bound and malformed answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/hashing/sha256.h"
#include "engine/online/services/cloud_save_service.h"
#include "engine/online/http/http_online_provider.h"
#include "engine/online/services/identity_service.h"
#include "tests/common/test_online_backend.h"
#include "tests/online/backend_provider.h"

namespace kavo::online {
namespace {

using test::BackendAnswer;
using Bytes = std::vector<std::uint8_t>;

// The base part is built before this member's initialiser runs, so `provider` already exists when
// the reference binds to its cloud save service. A test that makes a Fixture gets a backend and
// provider of its own, without a token until it signs in.
struct Fixture : BackendProvider {
    CloudSaveService& cloud = *provider.CloudSave();
};

TEST(HttpCloudSaveServiceTest, NothingIsSentWithoutATokenAnEmptyNameOrOverTheBound) {
    Fixture f;
    EXPECT_FALSE(f.cloud.Upload("s", {1}));
    EXPECT_FALSE(f.cloud.Download("s").has_value());
    EXPECT_TRUE(f.cloud.List().empty());
    EXPECT_FALSE(f.cloud.Info("s").has_value());
    EXPECT_FALSE(f.cloud.Delete("s"));
    ASSERT_TRUE(f.provider.Identity()->SignIn("u", "U"));
    // Signing in is itself a request, so the record is emptied here; otherwise the count of 0
    // below would fail even if both uploads were refused locally.
    f.backend.ClearRequests();
    EXPECT_FALSE(f.cloud.Upload("", {1}));
    // One byte over the bound is enough to be refused, and the count below shows that the refusal
    // comes before anything is sent.
    EXPECT_FALSE(f.cloud.Upload("big", Bytes(kMaxCloudSlotBytes + 1, 0)));
    EXPECT_EQ(f.backend.RequestCount(), 0u);
}

TEST(HttpCloudSaveServiceTest, SlotsTravelAsRawBytesWithTheirHashUnderTheEncodedName) {
    Fixture f;
    ASSERT_TRUE(f.provider.Identity()->SignIn("u", "U"));
    // With the sign-in dropped from the record, the first PUT is request 0, which the target list
    // and the header checks below rely on.
    f.backend.ClearRequests();
    // Zero bytes at both ends and a byte that is not valid UTF-8 would expose a path that treats
    // the slot as text or stops at a terminator.
    const Bytes bytes = {0, 'x', 0xFE, 0};
    ASSERT_TRUE(f.cloud.Upload("a/b", bytes));
    ASSERT_TRUE(f.cloud.Upload("z", {}));
    EXPECT_EQ(f.cloud.Download("a/b"), bytes);
    const std::string hash = core::Sha256ToHex(core::Sha256(bytes.data(), bytes.size()));
    // The size and hash describe the uploaded bytes. The timestamp follows the order of uploads:
    // 1001 for "a/b", 1002 for "z".
    EXPECT_EQ(f.cloud.Info("a/b"), (CloudSaveSlotInfo{"a/b", 1001, 4, hash}));
    // The slot uploaded without bytes is listed like the other, with size 0, so an empty slot
    // differs from a missing one.
    EXPECT_EQ(f.cloud.List(), (std::vector<CloudSaveSlotInfo>{
                                  {"a/b", 1001, 4, hash},
                                  {"z", 1002, 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}}));
    EXPECT_TRUE(f.cloud.Delete("a/b"));
    EXPECT_FALSE(f.cloud.Delete("a/b"));  // 404
    EXPECT_FALSE(f.cloud.Download("a/b").has_value());
    // Eight calls give eight requests in call order, including the second DELETE and the last GET
    // that fail. The slash travels as %2F, so the name stays one path segment and "/info" can
    // follow it.
    EXPECT_EQ(f.backend.RequestTargets(),
              (std::vector<std::string>{"PUT /v1/cloud/a%2Fb", "PUT /v1/cloud/z", "GET /v1/cloud/a%2Fb",
                                        "GET /v1/cloud/a%2Fb/info", "GET /v1/cloud", "DELETE /v1/cloud/a%2Fb",
                                        "DELETE /v1/cloud/a%2Fb", "GET /v1/cloud/a%2Fb"}));
    const test::RecordedRequest put = f.backend.Requests()[0];
    // The explicit length of 4 is needed because the literal starts with a zero byte; built from
    // the pointer alone, the string would be empty.
    EXPECT_EQ(put.body, std::string("\0x\xFE\0", 4));
    EXPECT_EQ(put.Header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(put.Header("X-Kavo-Content-Hash"), hash);
    EXPECT_EQ(put.Header("Authorization"), "Bearer token-1");
}

TEST(HttpCloudSaveServiceTest, StatusRulesAndMalformedAnswers) {
    Fixture f;
    ASSERT_TRUE(f.provider.Identity()->SignIn("u", "U"));
    f.backend.Script("GET", "/v1/cloud/s", BackendAnswer::Status(204));
    EXPECT_FALSE(f.cloud.Download("s").has_value());  // only 200 counts
    // Download hands the body over as it came, so no body means zero bytes and still a value,
    // unlike the 204 above, which gives none.
    f.backend.Script("GET", "/v1/cloud/s", BackendAnswer::Status(200));
    EXPECT_EQ(f.cloud.Download("s"), Bytes{});  // an empty 200 is an empty slot
    f.backend.Script("PUT", "/v1/cloud/s", BackendAnswer::Status(204));
    EXPECT_TRUE(f.cloud.Upload("s", {1}));  // an empty body is an empty object
    // A 200 alone does not make an upload succeed: the body is read as JSON, and this one does not
    // parse.
    f.backend.Script("PUT", "/v1/cloud/s", BackendAnswer::Json(200, "stored"));
    EXPECT_FALSE(f.cloud.Upload("s", {1}));
    f.backend.Script("GET", "/v1/cloud/s/info", BackendAnswer::Status(204));
    // The empty body counts as an empty object here too, so Info returns a filled optional whose
    // fields all have their defaults.
    EXPECT_EQ(f.cloud.Info("s"), (CloudSaveSlotInfo{}));  // a record of defaults
    f.backend.Script("DELETE", "/v1/cloud/s", BackendAnswer::Status(200));
    EXPECT_TRUE(f.cloud.Delete("s"));
    f.backend.Script("DELETE", "/v1/cloud/s", BackendAnswer::Status(202));
    EXPECT_FALSE(f.cloud.Delete("s"));

    // Each body parses as JSON but has the wrong shape: an array for the record, or a field of the
    // wrong type or range. Such a field fails the whole record; it is not treated like a missing
    // one, so null does not become an empty hash.
    const char* infos[] = {R"([{"name":"s"}])", R"({"name":7})", R"({"name":"s","sizeBytes":-1})",
                           R"({"name":"s","timestamp":"now"})", R"({"name":"s","contentHash":null})"};
    for (const char* body : infos) {
        f.backend.Script("GET", "/v1/cloud/s/info", BackendAnswer::Json(200, body));
        EXPECT_FALSE(f.cloud.Info("s").has_value()) << body;
    }
    // One bad element empties the whole list: in the third body the valid slot "a" is dropped
    // because an array follows it. A fraction such as 1.5 is refused as a size, not rounded.
    const char* lists[] = {R"([])", R"({"slots":{}})", R"({"slots":[{"name":"a"},[]]})",
                           R"({"slots":[{"name":"a","sizeBytes":1.5}]})"};
    for (const char* body : lists) {
        f.backend.Script("GET", "/v1/cloud", BackendAnswer::Json(200, body));
        EXPECT_TRUE(f.cloud.List().empty()) << body;
    }
    // Kept in the server's order, unfiltered.
    f.backend.Script("GET", "/v1/cloud", BackendAnswer::Json(200, R"({"slots":[{"name":"b"},{},{"name":"a"}]})"));
    // The element without fields stays as a record of defaults between the other two, and "b"
    // stays ahead of "a", so nothing is sorted or skipped.
    EXPECT_EQ(f.cloud.List(), (std::vector<CloudSaveSlotInfo>{{"b", 0, 0, ""}, {}, {"a", 0, 0, ""}}));
}

TEST(HttpCloudSaveServiceTest, ADownloadOverTheSlotBoundFails) {
    Fixture f;
    ASSERT_TRUE(f.provider.Identity()->SignIn("u", "U"));
    // With a length, the excess is known from the header before the body is read. A chunked answer
    // announces no total, so the bound has to hold while the bytes arrive; both ways must fail.
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with a length");
        f.backend.Script("GET", "/v1/cloud/big", BackendAnswer::Oversized(kMaxCloudSlotBytes + 1, chunked));
        EXPECT_FALSE(f.cloud.Download("big").has_value());
    }
    // A body within the bound but above the JSON answers' bound is a slot.
    f.backend.Script("GET", "/v1/cloud/big", BackendAnswer::Json(200, std::string(9u * 1024 * 1024, 'x')));
    // The Json helper merely supplies a 200 with a body here: a run of 'x' is not JSON, and
    // Download does not parse it. The slot bound must stay at 9437184 bytes or more for this to
    // pass.
    const std::optional<Bytes> nine = f.cloud.Download("big");
    // Stops the test here if there is no value, since the next line dereferences the optional.
    ASSERT_TRUE(nine.has_value());
    EXPECT_EQ(nine->size(), 9u * 1024 * 1024);
}

}  // namespace
}  // namespace kavo::online
