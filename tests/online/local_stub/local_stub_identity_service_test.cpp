// The local identity service: sign-in of any id, the per-user file, friends.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/online/local_stub/local_stub_identity_service.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::online {
namespace {

// Also checks that each friend is reported as signed in, a flag that the friends' entries in these
// files do not contain.
std::vector<std::string> FriendIds(LocalStubIdentityService& identity) {
    std::vector<std::string> ids;
    for (const OnlineUser& f : identity.Friends()) {
        EXPECT_TRUE(f.signedIn);
        ids.push_back(f.uid);
    }
    return ids;
}

TEST(LocalStubIdentityServiceTest, SignInTakesAnyIdAndTheStoredDisplayName) {
    test::TempDir dir;
    // Written before the sign-in, which is when the file is read. The friends include one with an
    // empty uid and one with none, both of which must be dropped, and a repeated "bob".
    test::WriteTestFile(
        dir / "identity/alice.json",
        R"({"type":"onlineIdentity","uid":"alice","displayName":"Queen",)"
        R"("friends":[{"uid":"bob","displayName":"Bob"},{"uid":""},{"displayName":"x"},{"uid":"bob"}]})");
    LocalStubIdentityService identity(dir.Str());
    EXPECT_EQ(identity.CurrentUser(), (OnlineUser{"", "", false}));
    EXPECT_FALSE(identity.SignIn("", "Nobody"));
    EXPECT_FALSE(identity.IsSignedIn());

    ASSERT_TRUE(identity.SignIn("alice", "Alice"));
    // The stored name "Queen" wins over the "Alice" passed in. The argument is used only when the
    // file offers no name, as with "carol" below.
    EXPECT_EQ(identity.CurrentUser(), (OnlineUser{"alice", "Queen", true}));
    EXPECT_EQ(FriendIds(identity), (std::vector<std::string>{"bob", "bob"}));  // duplicates in the file stay

    EXPECT_FALSE(identity.SignIn("", "Nobody"));  // refused, alice stays
    EXPECT_EQ(identity.CurrentUser().uid, "alice");

    ASSERT_TRUE(identity.SignIn("carol", "Carol"));  // no file: the given name, no friends
    EXPECT_EQ(identity.CurrentUser(), (OnlineUser{"carol", "Carol", true}));
    EXPECT_TRUE(identity.Friends().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "identity/carol.json"));  // signing in writes nothing
}

TEST(LocalStubIdentityServiceTest, FriendsAreAddedOnceRemovedInOrderAndComeBackFromTheFile) {
    test::TempDir dir;
    LocalStubIdentityService identity(dir.Str());
    EXPECT_FALSE(identity.AddFriend("x", "X"));  // signed out
    EXPECT_FALSE(identity.RemoveFriend("x"));
    ASSERT_TRUE(identity.SignIn("a b", "Dev"));

    EXPECT_FALSE(identity.RemoveFriend("ghost"));
    // A refused removal must not create a file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(dir / "identity/a%20b.json"));  // nothing written
    EXPECT_TRUE(identity.AddFriend("f1", "One"));
    // Friends are told apart by uid alone, so another display name does not make a new entry or
    // rename the old one.
    EXPECT_FALSE(identity.AddFriend("f1", "Other name"));
    EXPECT_FALSE(identity.AddFriend("", "Empty"));
    EXPECT_TRUE(identity.AddFriend("f2", "Two"));
    // The user's own uid is accepted as a friend like any other.
    EXPECT_TRUE(identity.AddFriend("a b", "Me"));
    EXPECT_TRUE(identity.RemoveFriend("f1"));
    EXPECT_EQ(FriendIds(identity), (std::vector<std::string>{"f2", "a b"}));
    // The friends stand in the order they were added, with "f1" gone and no gap left. The keys are
    // sorted within each object.
    EXPECT_EQ(test::ReadTestFile(dir / "identity/a%20b.json"),
              "{\n  \"displayName\": \"Dev\",\n  \"friends\": [\n    {\n      \"displayName\": \"Two\",\n"
              "      \"uid\": \"f2\"\n    },\n    {\n      \"displayName\": \"Me\",\n      \"uid\": \"a b\"\n"
              "    }\n  ],\n  \"type\": \"onlineIdentity\",\n  \"uid\": \"a b\",\n  \"version\": 1\n}");

    identity.SignOut();
    EXPECT_EQ(identity.CurrentUser(), (OnlineUser{"", "", false}));
    EXPECT_TRUE(identity.Friends().empty());
    // "a_b" has a file of its own; "a b" finds its friends again.
    ASSERT_TRUE(identity.SignIn("a_b", "Other"));
    EXPECT_EQ(identity.CurrentUser(), (OnlineUser{"a_b", "Other", true}));
    EXPECT_TRUE(identity.Friends().empty());
    ASSERT_TRUE(identity.SignIn("a b", "Again"));
    // "Dev" was saved along with the friends, so it comes back in place of "Again".
    EXPECT_EQ(identity.CurrentUser(), (OnlineUser{"a b", "Dev", true}));
    EXPECT_EQ(FriendIds(identity), (std::vector<std::string>{"f2", "a b"}));
}

TEST(LocalStubIdentityServiceTest, HostileIdsStayInsideAndBrokenFilesKeepWhatWasRead) {
    test::TempDir dir;
    LocalStubIdentityService identity(dir.Str());
    // Used unchanged in a path, these ids would be steps through folders and not names.
    for (const char* uid : {"../x", "..", "."}) {
        SCOPED_TRACE(uid);
        ASSERT_TRUE(identity.SignIn(uid, "H"));
        // Signing in writes nothing, so a friend is added to force a save and give the checks
        // below a file to find.
        ASSERT_TRUE(identity.AddFriend("f", "F"));
        const std::filesystem::path file = identity.FilePath();
        // Resolving both paths removes any ".." left in them, so a file that had landed outside
        // the folder would show a different parent.
        EXPECT_EQ(std::filesystem::weakly_canonical(file).parent_path(),
                  std::filesystem::weakly_canonical(dir.Path() / "identity"));
        EXPECT_TRUE(std::filesystem::is_regular_file(file));
    }

    // A friend of the wrong type stops the read; what came before stays, and
    // the original is kept aside when the next save replaces the file.
    const std::string broken =
        R"({"type":"onlineIdentity","displayName":"Queen","friends":[{"uid":"bob"},{"uid":7},{"uid":"eve"}]})";
    test::WriteTestFile(dir / "identity/q.json", broken);
    test::LogCapture log;
    ASSERT_TRUE(identity.SignIn("q", "Q"));
    EXPECT_EQ(identity.CurrentUser().displayName, "Queen");
    // "eve" is valid but stands after the failing entry, so it is never reached.
    EXPECT_EQ(FriendIds(identity), (std::vector<std::string>{"bob"}));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].message.rfind("LocalStubIdentityService::LoadFromDisk: parse '" + (dir / "identity/q.json") +
                                               "' failed: ",
                                           0),
              0u);
    // This save writes only what is in memory, "bob" and "zed". Without the copy set aside, "eve"
    // would be lost for good. The copy must match the original byte for byte.
    ASSERT_TRUE(identity.AddFriend("zed", "Z"));
    EXPECT_EQ(test::ReadTestFile(dir / "identity/q.json.corrupt"), broken);
}

}  // namespace
}  // namespace kavo::online
