// The local cloud save service: slot files, metadata, listing rules,
// failures and the size bound.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/hashing/sha256.h"
#include "engine/online/local_stub/local_stub_cloud_save_service.h"
#include "engine/online/local_stub/local_stub_identity_service.h"
#include "engine/online/private/json_fields.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::online {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Signs in "me" so that the cloud service has a user whose folder it can use. The members are
// built in the order they stand: the folder first, then the identity, then the cloud service that
// holds a pointer to it. Destruction runs the other way, so neither service outlives what it
// depends on. Reordering them would break that.
struct Fixture {
    test::TempDir dir;
    LocalStubIdentityService identity{dir.Str()};
    LocalStubCloudSaveService cloud{dir.Str(), &identity};
    Fixture() { EXPECT_TRUE(identity.SignIn("me", "Me")); }
    // Builds the path on disk, not a slot's name: no argument gives the user's own folder, and a
    // slot such as "a/b" has to be spelled "a%2Fb". The user "me" is fixed here, so the path stays
    // the same after a sign-out or a change of user.
    std::string User(const std::string& file = "") const {
        return dir / ("cloud/me" + (file.empty() ? "" : "/" + file));
    }
};

// Keeps the order it is given, so comparing the result also checks how the listing was sorted.
std::vector<std::string> Names(const std::vector<CloudSaveSlotInfo>& slots) {
    std::vector<std::string> names;
    for (const CloudSaveSlotInfo& s : slots) {
        names.push_back(s.name);
    }
    return names;
}

// The least a listed record needs, with no timestamp, hash or uid. The size is 1 whatever the
// bytes beside it hold, if there are any.
std::string Meta(const std::string& name) {
    return nlohmann::json{{"type", "cloudSaveSlot"}, {"name", name}, {"sizeBytes", 1}}.dump();
}

TEST(LocalStubCloudSaveServiceTest, UploadWritesTheBytesAndTheirMetadata) {
    Fixture f;
    // Taken ahead of the upload so that the stored time can be bracketed. The clock counts whole
    // seconds, so both bounds have to allow equality.
    const std::uint64_t before = UnixTimeSeconds();
    ASSERT_TRUE(f.cloud.Upload("empty", {}));
    EXPECT_TRUE(std::filesystem::is_regular_file(f.User("empty.bin")));
    EXPECT_EQ(std::filesystem::file_size(f.User("empty.bin")), 0u);
    const std::optional<Bytes> empty = f.cloud.Download("empty");
    ASSERT_TRUE(empty.has_value());  // present and empty, not missing
    EXPECT_TRUE(empty->empty());
    const std::optional<CloudSaveSlotInfo> info = f.cloud.Info("empty");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->sizeBytes, 0u);
    EXPECT_EQ(info->contentHash, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_GE(info->timestamp, before);
    EXPECT_LE(info->timestamp, UnixTimeSeconds());

    // Zeros at both ends, a byte above ASCII and a newline: handling the data as a C string or as
    // text would cut it short or change it.
    const Bytes bytes = {0, 'a', 0xFF, '\n', 0};
    ASSERT_TRUE(f.cloud.Upload("a/b", bytes));
    const std::string hash = core::Sha256ToHex(core::Sha256(bytes.data(), bytes.size()));
    // The time cannot be known in advance, so it is read back and put into the expected text.
    // Dereferencing without a check relies on the upload having just succeeded.
    const CloudSaveSlotInfo stored = *f.cloud.Info("a/b");
    // The slash is percent-encoded so that the slot stays one file in the user's folder, while the
    // record keeps the name as given. The comparison is exact: sorted keys, two-space indentation
    // and no newline at the end.
    EXPECT_EQ(test::ReadTestFile(f.User("a%2Fb.meta.json")),
              "{\n  \"contentHash\": \"" + hash + "\",\n  \"name\": \"a/b\",\n  \"sizeBytes\": 5,\n  \"timestamp\": " +
                  std::to_string(stored.timestamp) +
                  ",\n  \"type\": \"cloudSaveSlot\",\n  \"uid\": \"me\",\n"
                  "  \"version\": 1\n}");
    // The length of 5 is needed: without it the string would end at its leading zero byte and be
    // empty.
    EXPECT_EQ(test::ReadTestFile(f.User("a%2Fb.bin")), std::string("\0a\xFF\n\0", 5));

    // "a_b" has files of its own beside those of "a/b".
    ASSERT_TRUE(f.cloud.Upload("a_b", {'2'}));
    EXPECT_EQ(Names(f.cloud.List()), (std::vector<std::string>{"a/b", "a_b", "empty"}));
    EXPECT_EQ(f.cloud.Download("a/b"), bytes);
    EXPECT_EQ(f.cloud.Download("a_b"), (Bytes{'2'}));
    // No stray temporary files are left beside the slots and their lock.
    std::vector<std::string> files;
    // Directory iteration has no fixed order, hence the sort before comparing.
    for (const auto& entry : std::filesystem::directory_iterator(f.User())) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{".lock", "a%2Fb.bin", "a%2Fb.meta.json", "a_b.bin", "a_b.meta.json",
                                               "empty.bin", "empty.meta.json"}));
}

TEST(LocalStubCloudSaveServiceTest, ListSortsByNameAndSkipsWhatIsNoSlot) {
    Fixture f;
    // Uploaded out of order on purpose. The expected order is by byte value: "Slot10" comes before
    // "Slot2" because '1' is less than '2', and capitals come before "alpha".
    for (const char* name : {"Slot2", "alpha", "Slot10", "Zeta"}) {
        ASSERT_TRUE(f.cloud.Upload(name, {1}));
    }
    // Nothing precedes the suffix here, so no slot name could lead to this file. It is skipped
    // although the record inside has a name.
    test::WriteTestFile(f.User(".meta.json"), Meta("whole name"));
    test::WriteTestFile(f.User("nameless.meta.json"),
                        nlohmann::json{{"type", "cloudSaveSlot"}, {"sizeBytes", 3}}.dump());
    test::WriteTestFile(f.User("blank.meta.json"), Meta(""));
    test::WriteTestFile(f.User("friends.meta.json"), R"({"type":"onlineFriends","name":"friends"})");
    test::WriteTestFile(f.User("array.meta.json"), R"([{"type":"cloudSaveSlot","name":"array"}])");
    // A valid record whose file lacks the ".meta.json" ending, so only the file name can rule it
    // out.
    test::WriteTestFile(f.User("other.json"), Meta("other"));
    std::filesystem::create_directories(f.User("folder.meta.json"));
    test::WriteTestFile(f.User("orphan.meta.json"), Meta("orphan"));  // no .bin: listed
    test::WriteTestFile(f.User("lonely.bin"), "bytes");               // no .meta.json: not listed
    // Capturing starts just before the listing, so the empty log shows that entries which are
    // simply not slots are passed over without a warning.
    test::LogCapture log;
    EXPECT_EQ(Names(f.cloud.List()), (std::vector<std::string>{"Slot10", "Slot2", "Zeta", "alpha", "orphan"}));
    EXPECT_TRUE(log.Lines().empty());

    // Info still answers a nameless record; Download reads only the bytes.
    EXPECT_EQ(f.cloud.Info("nameless"), (CloudSaveSlotInfo{"", 0, 3, ""}));
    EXPECT_FALSE(f.cloud.Info("lonely").has_value());
    EXPECT_EQ(f.cloud.Download("lonely"), (Bytes{'b', 'y', 't', 'e', 's'}));
    EXPECT_TRUE(f.cloud.Info("orphan").has_value());
    EXPECT_FALSE(f.cloud.Download("orphan").has_value());
    EXPECT_FALSE(f.cloud.Info("friends").has_value());

    // Broken metadata: one warning per file, the scan goes on, Info is silent.
    test::WriteTestFile(f.User("broken.meta.json"), R"({"type":"cloudSaveSlot","name":)");
    // This one is well-formed JSON, but its size is a string, so it fails when the member is read
    // and not when the text is parsed.
    test::WriteTestFile(f.User("typed.meta.json"), R"({"type":"cloudSaveSlot","name":"typed","sizeBytes":"3"})");
    EXPECT_EQ(Names(f.cloud.List()), (std::vector<std::string>{"Slot10", "Slot2", "Zeta", "alpha", "orphan"}));
    ASSERT_EQ(log.Lines().size(), 2u);
    std::vector<std::string> warned;
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.level, core::LogLevel::Warning);
        // Keeps the message through "' failed: ", whose length is the 10 added, and drops the
        // parser's own wording after it. If the marker were missing, npos + 10 would wrap round to
        // 9 and leave a short piece that fails the comparison.
        warned.push_back(line.message.substr(0, line.message.find("' failed: ") + 10));
    }
    // The warnings come in the order of the directory scan, which is not fixed.
    std::sort(warned.begin(), warned.end());
    EXPECT_EQ(warned, (std::vector<std::string>{
                          "LocalStubCloudSaveService::List: parse '" + f.User("broken.meta.json") + "' failed: ",
                          "LocalStubCloudSaveService::List: parse '" + f.User("typed.meta.json") + "' failed: "}));
    log.Clear();
    EXPECT_FALSE(f.cloud.Info("broken").has_value());
    EXPECT_FALSE(f.cloud.Info("typed").has_value());
    EXPECT_TRUE(log.Lines().empty());
}

TEST(LocalStubCloudSaveServiceTest, DeleteSignOutAndRefusedArguments) {
    Fixture f;
    ASSERT_TRUE(f.cloud.Upload("save", {7}));
    EXPECT_TRUE(f.cloud.Delete("save"));
    // Nothing is left to remove the second time, and that counts as failure, not as success.
    EXPECT_FALSE(f.cloud.Delete("save"));
    EXPECT_FALSE(f.cloud.Download("save").has_value());
    test::WriteTestFile(f.User("half.meta.json"), Meta("half"));
    EXPECT_TRUE(f.cloud.Delete("half"));  // one of the two files is enough

    EXPECT_FALSE(f.cloud.Upload("", {1}));
    EXPECT_FALSE(f.cloud.Download("").has_value());
    EXPECT_FALSE(f.cloud.Info("").has_value());
    EXPECT_FALSE(f.cloud.Delete(""));
    // An empty name must not be mapped to a placeholder file either.
    EXPECT_FALSE(std::filesystem::exists(f.User("_.bin")));

    ASSERT_TRUE(f.cloud.Upload("kept", {9}));
    // Signing out after a successful upload lets the checks below tell "no user" from "no such
    // slot": "kept" is still on disk throughout.
    f.identity.SignOut();
    EXPECT_FALSE(f.cloud.Upload("new", {1}));
    EXPECT_FALSE(f.cloud.Download("kept").has_value());
    EXPECT_TRUE(f.cloud.List().empty());
    EXPECT_FALSE(f.cloud.Info("kept").has_value());
    EXPECT_FALSE(f.cloud.Delete("kept"));
    EXPECT_TRUE(std::filesystem::exists(f.User("kept.bin")));
    EXPECT_FALSE(std::filesystem::exists(f.User("new.bin")));
    // Another user has a separate folder and sees nothing of "kept". When "me" returns, the slot
    // is listed again, so signing out hides slots without deleting them.
    ASSERT_TRUE(f.identity.SignIn("other", "O"));
    EXPECT_TRUE(f.cloud.List().empty());
    ASSERT_TRUE(f.identity.SignIn("me", "Me"));
    EXPECT_EQ(Names(f.cloud.List()), (std::vector<std::string>{"kept"}));
}

TEST(LocalStubCloudSaveServiceTest, FailuresAreLoggedAndOversizedOrOddFilesLoseNothing) {
    // An empty blocker stands for the user's folder itself. With "slot.bin" blocked, the old bytes
    // were removed to make room for the folder, so nothing can be read afterwards. With
    // "slot.meta.json" blocked, the old bytes are still there and must survive. Each message is
    // only the start of the expected log line.
    const struct {
        const char* name;
        const char* blocker;  // a folder put where a file is written
        std::string message;
        std::optional<Bytes> after;  // what the slot holds after the failed upload
    } cases[] = {
        {"user folder is a file", "", "LocalStubCloudSaveService::Upload: mkdir failed for '", std::nullopt},
        {"bin is a folder", "slot.bin", "LocalStubCloudSaveService::Upload: open bin '", std::nullopt},
        // A failed upload changes nothing: the old bytes stay.
        {"meta is a folder", "slot.meta.json", "LocalStubCloudSaveService::Upload: open meta '", Bytes{1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (std::string(c.blocker).empty()) {
            test::WriteTestFile(f.User(), "not a folder");
        } else {
            ASSERT_TRUE(f.cloud.Upload("slot", {1}));
            std::filesystem::remove(f.User(c.blocker));
            // The inner folder keeps the blocker from being empty, so a plain remove cannot clear
            // it out of the way.
            std::filesystem::create_directories(f.User(std::string(c.blocker) + "/inner"));
        }
        test::LogCapture log;
        EXPECT_FALSE(f.cloud.Upload("slot", {2, 2}));
        bool found = false;
        for (const auto& line : log.Lines()) {
            // Searching backwards from position 0 can only match at the start, so this is a prefix
            // test. Other lines may be logged as well.
            found = found || (line.level == core::LogLevel::Error && line.message.rfind(c.message, 0) == 0);
        }
        EXPECT_TRUE(found);
        // Only these cases uploaded a slot beforehand, so only they have an earlier state to
        // compare.
        if (!std::string(c.blocker).empty()) {
            EXPECT_EQ(f.cloud.Download("slot"), c.after);
        }
    }

    Fixture f;
    ASSERT_TRUE(f.cloud.Upload("big", {5}));
    const std::string metaBefore = test::ReadTestFile(f.User("big.meta.json"));
    // One byte past the bound. Comparing the whole metadata text also shows that the time and hash
    // of the earlier upload were left alone.
    EXPECT_FALSE(f.cloud.Upload("big", Bytes(kMaxCloudSlotBytes + 1, 0)));
    EXPECT_EQ(f.cloud.Download("big"), (Bytes{5}));
    EXPECT_EQ(test::ReadTestFile(f.User("big.meta.json")), metaBefore);
    // A pipe in place of the bytes reads as no slot, without waiting for a writer.
    ASSERT_EQ(mkfifo(f.User("pipe.bin").c_str(), 0600), 0);
    EXPECT_FALSE(f.cloud.Download("pipe").has_value());
}

TEST(LocalStubCloudSaveServiceTest, AFailedUploadChangesNothing) {
    // A name whose metadata's temporary file would pass the 255 bytes of a
    // file name is refused before anything is written.
    const struct {
        std::size_t length;
        bool taken;
    } names[] = {{LocalStubCloudSaveService::kMaxSlotNameBytes, true},
                 {LocalStubCloudSaveService::kMaxSlotNameBytes + 1, false},
                 {233, false},
                 {243, false}};
    for (const auto& n : names) {
        SCOPED_TRACE(n.length);
        Fixture f;
        // The letter needs no encoding, so the name takes as many bytes on disk as it has here. At
        // 243, adding ".meta.json" gives 253 bytes, still a legal file name, so only the temporary
        // file's longer name would go over 255.
        const std::string name(n.length, 's');
        test::LogCapture log;
        EXPECT_EQ(f.cloud.Upload(name, {1}), n.taken);
        // Even the longest case makes a name of 243 + 4 = 247 bytes, so the lookup can answer
        // false and does not throw for a name that is too long.
        EXPECT_EQ(std::filesystem::exists(f.User(name + ".bin")), n.taken);
        EXPECT_EQ(f.cloud.Download(name).has_value(), n.taken);
        EXPECT_EQ(log.Contains("LocalStubCloudSaveService::Upload: slot name of " + std::to_string(n.length) +
                               " bytes is longer than the 223 its files allow"),
                  !n.taken);
    }

    // The metadata cannot be written after the bytes were: the old bytes come back.
    Fixture f;
    ASSERT_TRUE(f.cloud.Upload("slot", {1}));
    const std::string metaBefore = test::ReadTestFile(f.User("slot.meta.json"));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the size limit. Ignoring it turns
    // that write into an ordinary error the service can handle.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    // The hash alone takes 64 hex digits, so the record around it cannot fit. Only the soft limit
    // is lowered, which lets the test raise it again.
    const rlimit small{64, saved.rlim_max};  // the 10 bytes fit, the metadata does not
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit covers the whole process, so the result is held and checked only once the limit
    // and the handler are back. An assertion in between could leave them changed for later tests.
    const bool uploaded = f.cloud.Upload("slot", Bytes(10, 7));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(uploaded);
    EXPECT_EQ(f.cloud.Download("slot"), (Bytes{1}));
    EXPECT_EQ(test::ReadTestFile(f.User("slot.meta.json")), metaBefore);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(f.User())) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{".lock", "slot.bin", "slot.meta.json"}));
    // A slot that did not exist before is gone again.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ::signal(SIGXFSZ, SIG_IGN);
    // The same failure with no earlier bytes to bring back: undoing it means removing the new
    // file, not restoring an old one.
    const bool fresh = f.cloud.Upload("fresh", Bytes(10, 7));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(fresh);
    EXPECT_FALSE(std::filesystem::exists(f.User("fresh.bin")));
}

TEST(LocalStubCloudSaveServiceTest, LinksPlantedInPlaceOfSlotFilesAreNotFollowed) {
    Fixture f;
    ASSERT_TRUE(f.cloud.Upload("real", {1}));
    // Both targets are valid slot files, so if the links were followed, List would show "secret"
    // and Download would return its bytes. The refusal can therefore only come from their being
    // links.
    test::WriteTestFile(f.dir / "outside.meta.json", Meta("secret"));
    test::WriteTestFile(f.dir / "outside.bin", "secret bytes");
    std::filesystem::create_symlink(f.dir / "outside.meta.json", f.User("planted.meta.json"));
    std::filesystem::create_symlink(f.dir / "outside.bin", f.User("planted.bin"));
    EXPECT_EQ(Names(f.cloud.List()), (std::vector<std::string>{"real"}));
    EXPECT_FALSE(f.cloud.Info("planted").has_value());
    EXPECT_FALSE(f.cloud.Download("planted").has_value());
}

}  // namespace
}  // namespace kavo::online
