// The local friends service: presence in the signed-in user's file, other
// users' presence read afresh, recent players newest first, lenient loading.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/online/services/friends_service.h"
#include "engine/online/services/identity_service.h"
#include "engine/online/local_stub/local_stub_online_provider.h"
#include "engine/online/private/json_fields.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::online {
namespace {

// Order and duplicates are kept, since the tests below depend on both.
std::vector<std::string> Uids(const std::vector<RecentPlayer>& players) {
    std::vector<std::string> uids;
    for (const RecentPlayer& p : players) {
        uids.push_back(p.uid);
    }
    return uids;
}

TEST(PresenceStateTest, NamesAndParsingAreExact) {
    const struct {
        PresenceState state;
        const char* name;
    } names[] = {{PresenceState::Offline, "Offline"}, {PresenceState::Online, "Online"}, {PresenceState::Away, "Away"},
                 {PresenceState::Busy, "Busy"},       {PresenceState::InGame, "InGame"}};
    // Each pair is checked in both directions, so what is written to a file can be read back as
    // the same state.
    for (const auto& [state, name] : names) {
        EXPECT_STREQ(PresenceStateName(state), name);
        EXPECT_EQ(ParsePresenceState(name), state) << name;
    }
    // Values outside the named states still get a printable name, so a file never receives an
    // empty or missing one.
    EXPECT_STREQ(PresenceStateName(static_cast<PresenceState>(5)), "Offline");
    EXPECT_STREQ(PresenceStateName(static_cast<PresenceState>(255)), "Offline");
    // Matching is case-sensitive and does not trim spaces. A caller cannot tell an unknown name
    // from a real "Offline" by the result.
    for (const char* other : {"", "online", "ONLINE", "Ingame", "Busy ", " Away"}) {
        EXPECT_EQ(ParsePresenceState(other), PresenceState::Offline) << other;
    }
}

TEST(LocalStubFriendsServiceTest, PresenceIsWrittenAndSurvivesANewProvider) {
    test::TempDir dir;
    {
        // The inner scope destroys this provider before the next one starts, so the presence seen
        // later can only have come from the file.
        LocalStubOnlineProvider provider(dir.Str());
        // The space shows the two spellings of a uid: "a%20b" in the file name, "a b" inside the
        // file.
        ASSERT_TRUE(provider.Identity()->SignIn("a b", "Ann"));
        ASSERT_TRUE(provider.Friends()->SetPresence(PresenceState::Busy));
        EXPECT_EQ(provider.Friends()->MyPresence(), PresenceState::Busy);
    }
    // Sorted keys, two-space indentation, the uid as given, no trailing newline.
    EXPECT_EQ(test::ReadTestFile(dir / "friends/a%20b.json"),
              "{\n  \"presence\": \"Busy\",\n  \"recentPlayers\": [],\n  \"type\": \"onlineFriends\",\n"
              "  \"uid\": \"a b\",\n  \"version\": 1\n}");
    LocalStubOnlineProvider provider(dir.Str());
    EXPECT_EQ(provider.Friends()->MyPresence(), PresenceState::Offline);  // nobody signed in yet
    ASSERT_TRUE(provider.Identity()->SignIn("a b", "Ann"));
    EXPECT_EQ(provider.Friends()->MyPresence(), PresenceState::Busy);

    // A value outside the five states is kept in memory but written as "Offline".
    ASSERT_TRUE(provider.Friends()->SetPresence(static_cast<PresenceState>(9)));
    // Still seeing 9 shows that the service does not read its own write back over its memory. A
    // new provider would find "Offline" in the file, so the odd value lasts only as long as this
    // state does.
    EXPECT_EQ(static_cast<int>(provider.Friends()->MyPresence()), 9);
    EXPECT_NE(test::ReadTestFile(dir / "friends/a%20b.json").find("\"presence\": \"Offline\""), std::string::npos);
}

TEST(LocalStubFriendsServiceTest, RecentPlayersAreNewestFirstAndARepeatMovesToTheFront) {
    test::TempDir dir;
    LocalStubOnlineProvider provider(dir.Str());
    // The reference points into the provider, which has to stay alive for as long as it is used.
    FriendsService& friends = *provider.Friends();
    ASSERT_TRUE(provider.Identity()->SignIn("me", "Me"));
    const std::uint64_t before = UnixTimeSeconds();
    ASSERT_TRUE(friends.AddRecentPlayer("p1", "First"));
    ASSERT_TRUE(friends.AddRecentPlayer("p2", "Two"));
    // The same uid again, under another name: the entry is moved and renamed, not added a second
    // time.
    ASSERT_TRUE(friends.AddRecentPlayer("p1", "Again"));
    const std::uint64_t after = UnixTimeSeconds();
    EXPECT_FALSE(friends.AddRecentPlayer("", "Empty"));

    const std::vector<RecentPlayer> all = friends.RecentPlayers(0);
    ASSERT_EQ(Uids(all), (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(all[0].displayName, "Again");
    EXPECT_GE(all[0].lastSeen, before);
    EXPECT_LE(all[0].lastSeen, after);
    // Times are whole seconds, so both entries may carry the same one. The order of the list comes
    // from the order of the calls.
    EXPECT_GE(all[0].lastSeen, all[1].lastSeen);
    // A limit of 0 means no limit, not an empty list. A limit of 5 with two players returns both
    // without padding.
    const struct {
        std::uint32_t limit;
        std::vector<std::string> uids;
    } limits[] = {{0, {"p1", "p2"}}, {1, {"p1"}}, {2, {"p1", "p2"}}, {5, {"p1", "p2"}}};
    for (const auto& [limit, uids] : limits) {
        EXPECT_EQ(Uids(friends.RecentPlayers(limit)), uids) << limit;
    }

    // The file holds the same list; a new provider reads it back whole.
    {
        // Opened while the first provider is still alive, so the list has to be on disk already
        // and not wait for a shutdown.
        LocalStubOnlineProvider again(dir.Str());
        ASSERT_TRUE(again.Identity()->SignIn("me", "Me"));
        // Compares whole records, so names and times must survive the round trip as well as uids.
        EXPECT_EQ(again.Friends()->RecentPlayers(0), all);
    }
    ASSERT_TRUE(friends.ClearRecentPlayers());
    EXPECT_TRUE(friends.RecentPlayers(0).empty());
    // Clearing writes an empty list and keeps the file, since the presence is stored there too.
    EXPECT_NE(test::ReadTestFile(dir / "friends/me.json").find("\"recentPlayers\": []"), std::string::npos);
}

TEST(LocalStubFriendsServiceTest, SignedOutEverythingButPresenceOfFails) {
    test::TempDir dir;
    // Neither file has a uid member: the owner is known from the file name, and the type is enough
    // for the record to be accepted.
    test::WriteTestFile(dir / "friends/gamer.json", R"({"type":"onlineFriends","presence":"InGame"})");
    test::WriteTestFile(dir / "friends/_.json", R"({"type":"onlineFriends","presence":"Away"})");
    LocalStubOnlineProvider provider(dir.Str());
    FriendsService& friends = *provider.Friends();
    EXPECT_FALSE(friends.SetPresence(PresenceState::Online));
    EXPECT_EQ(friends.MyPresence(), PresenceState::Offline);
    EXPECT_FALSE(friends.AddRecentPlayer("p1", "P"));
    EXPECT_TRUE(friends.RecentPlayers(0).empty());
    EXPECT_FALSE(friends.ClearRecentPlayers());
    // With nobody signed in the uid is empty, and a write that went ahead could end up in a file
    // with only an extension for its name.
    EXPECT_FALSE(std::filesystem::exists(dir / "friends/.json"));
    // Asking for another user's presence reads that user's file and needs no sign-in.
    EXPECT_EQ(friends.PresenceOf("gamer"), PresenceState::InGame);
    EXPECT_EQ(friends.PresenceOf(""), PresenceState::Offline);  // not the "_" file of the empty uid

    // Signed in: the own uid answers from memory, which follows the file
    // when another process replaces it.
    ASSERT_TRUE(provider.Identity()->SignIn("gamer", "G"));
    EXPECT_EQ(friends.PresenceOf("gamer"), PresenceState::InGame);
    ASSERT_TRUE(friends.SetPresence(PresenceState::Away));
    EXPECT_EQ(friends.PresenceOf("gamer"), PresenceState::Away);
    // Written behind the service's back. The memory held Away until now, so Busy can only come
    // from noticing the change and loading again.
    test::WriteTestFile(dir / "friends/gamer.json", R"({"type":"onlineFriends","presence":"Busy"})");
    EXPECT_EQ(friends.PresenceOf("gamer"), PresenceState::Busy);
    EXPECT_EQ(friends.MyPresence(), PresenceState::Busy);
    EXPECT_EQ(friends.PresenceOf(""), PresenceState::Offline);

    // Signing out drops the memory state; the next user starts from their file.
    provider.Identity()->SignOut();
    EXPECT_EQ(friends.MyPresence(), PresenceState::Offline);
    EXPECT_EQ(friends.PresenceOf("gamer"), PresenceState::Busy);  // now read afresh
}

TEST(LocalStubFriendsServiceTest, FilesAreReadLeniently) {
    // Wrong values that can be read as "nothing" pass quietly: an unknown name, a presence that is
    // a number, a foreign type. An entry of the wrong shape warns and ends the list there: from
    // "a", 7, "b" only "a" is kept, along with the presence. A bad member costs its whole entry,
    // so the "b" whose time is a string is dropped. Truncated text yields nothing, not even the
    // presence that stood before the cut.
    const struct {
        const char* name;
        const char* text;
        PresenceState presence;
        std::vector<std::string> uids;
        bool warns;
    } cases[] = {
        {"unknown name", R"({"type":"onlineFriends","presence":"Lurking"})", PresenceState::Offline, {}, false},
        {"other case", R"({"type":"onlineFriends","presence":"online"})", PresenceState::Offline, {}, false},
        {"non-string presence", R"({"type":"onlineFriends","presence":2,"recentPlayers":[{"uid":"a"}]})",
         PresenceState::Offline, {"a"}, false},
        {"empty and missing uids dropped, duplicates kept",
         R"({"type":"onlineFriends","presence":"Away","recentPlayers":[{"uid":"a"},{"uid":""},{"displayName":"x"},{"uid":"a"}]})",
         PresenceState::Away, {"a", "a"}, false},
        {"foreign type", R"({"type":"cloudSaveSlot","presence":"Busy","recentPlayers":[{"uid":"a"}]})",
         PresenceState::Offline, {}, false},
        {"not an object", R"(["onlineFriends"])", PresenceState::Offline, {}, false},
        {"entry of another type keeps what came before",
         R"({"type":"onlineFriends","presence":"Busy","recentPlayers":[{"uid":"a"},7,{"uid":"b"}]})",
         PresenceState::Busy, {"a"}, true},
        {"member of another type", R"({"type":"onlineFriends","recentPlayers":[{"uid":"a"},{"uid":"b","lastSeen":"x"}]})",
         PresenceState::Offline, {"a"}, true},
        {"truncated", R"({"type":"onlineFriends","presence":"Busy")", PresenceState::Offline, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::WriteTestFile(dir / "friends/u.json", c.text);
        // Installed before the provider exists, so a warning is caught whichever call triggers the
        // load.
        test::LogCapture log;
        LocalStubOnlineProvider provider(dir.Str());
        ASSERT_TRUE(provider.Identity()->SignIn("u", "U"));
        EXPECT_EQ(provider.Friends()->MyPresence(), c.presence);
        EXPECT_EQ(Uids(provider.Friends()->RecentPlayers(0)), c.uids);
        EXPECT_EQ(log.Contains("LocalStubFriendsService::EnsureLoaded: parse '" + (dir / "friends/u.json") + "' failed: "),
                  c.warns);
        // Both getters above need the loaded state, yet a broken file is reported once and not
        // again for each call.
        EXPECT_EQ(log.Lines().size(), c.warns ? 1u : 0u);
    }
}

}  // namespace
}  // namespace kavo::online
