// The local session service: host and membership rules, listing, the shared
// file and its lenient loading, and a save killed half-way.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/online/services/identity_service.h"
#include "engine/online/local_stub/local_stub_online_provider.h"
#include "engine/online/services/session_service.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::online {
namespace {

// One provider with the users of a test taking turns at signing in.
struct Users {
    explicit Users(const std::string& dir) : provider(dir) {}
    // Signs the user in first, so the chained call runs as that user. Both services belong to one
    // provider, and the session service acts for its current user; a reference kept from an
    // earlier As would therefore act for the later one.
    SessionService& As(const std::string& uid) {
        EXPECT_TRUE(provider.Identity()->SignIn(uid, "N-" + uid));
        return *provider.Sessions();
    }
    LocalStubOnlineProvider provider;
};

// Reads from disk and not through the service, so the checks cover what was saved. A missing or
// broken file ends in a failed test, as parse throws.
nlohmann::json ReadFile(const test::TempDir& dir) {
    return nlohmann::json::parse(test::ReadTestFile(dir / "sessions.json"));
}

// Leaves customSettings empty, which the update test relies on to see whether old entries are
// replaced or merged.
SessionSettings Settings(std::string mode, std::uint32_t maxPlayers,
                         SessionVisibility visibility = SessionVisibility::Public) {
    SessionSettings s;
    s.gameMode = std::move(mode);
    s.mapName = "Arena";
    s.maxPlayers = maxPlayers;
    s.visibility = visibility;
    return s;
}

// Keeps the stored order and stars the host: a hosting with b as guest gives {"a*", "b"}. A user
// without a session gives an empty list.
std::vector<std::string> MemberUids(const std::optional<OnlineSession>& session) {
    std::vector<std::string> uids;
    for (const SessionMember& m : session.value_or(OnlineSession{}).members) {
        uids.push_back(m.uid + (m.isHost ? "*" : ""));
    }
    return uids;
}

// Keeps the order of the listing, so comparing ids also checks that sessions come in the order
// they were created.
std::vector<std::uint64_t> Ids(const std::vector<OnlineSession>& sessions) {
    std::vector<std::uint64_t> ids;
    for (const OnlineSession& s : sessions) {
        ids.push_back(s.id);
    }
    return ids;
}

// Takes a two-player session through joining, refusals, updates and its end, then repeats the
// ending with End instead of Leave. The order matters, since each refusal depends on who is a
// member at that point.
TEST(LocalStubSessionServiceTest, CreateJoinLeaveAndTheHostRules) {
    test::TempDir dir;
    Users users(dir.Str());
    // As would sign a user in, so the signed-out state is tested on the provider itself. Zero is
    // the answer of a refused Create.
    EXPECT_EQ(users.provider.Sessions()->Create(Settings("dm", 4)), 0u);  // signed out
    EXPECT_FALSE(users.provider.Sessions()->Current().has_value());
    EXPECT_FALSE(std::filesystem::exists(dir / "sessions.json"));

    SessionSettings first = Settings("dm", 2);
    first.customSettings = {{"b", "2"}, {"a", "1"}};
    // Taken before Create, in whole seconds like createdAt, so the stored time can equal it but
    // not lie before it.
    const auto before = static_cast<std::int64_t>(std::time(nullptr));
    ASSERT_EQ(users.As("a").Create(first), 1u);
    const std::optional<OnlineSession> created = users.As("a").Current();
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->settings, first);
    EXPECT_EQ(created->members, (std::vector<SessionMember>{{"a", "N-a", true}}));
    EXPECT_GE(created->createdAt, before);
    EXPECT_EQ(test::ReadTestFile(dir / "sessions.json"), ReadFile(dir).dump(2));  // no trailing newline
    // The whole file is pinned, keys and default fields included. Only createdAt is taken from the
    // session, as it depends on the clock.
    EXPECT_EQ(ReadFile(dir), nlohmann::json::parse(R"({"nextId":2,"sessions":[{"createdAt":)" +
                                                   std::to_string(created->createdAt) +
                                                   R"(,"id":1,"members":[{"displayName":"N-a","isHost":true,"uid":"a"}],)"
                                                   R"("settings":{"customSettings":{"a":"1","b":"2"},"gameMode":"dm",)"
                                                   R"("mapName":"Arena","maxPlayers":2,"visibility":"public"}}],)"
                                                   R"("type":"onlineSessions","version":1})"));

    // Refusals change nothing, the next id included.
    EXPECT_EQ(users.As("a").Create(Settings("dm", 4)), 0u);  // hosts one already
    // A session needs room for at least its host, so a capacity of 0 is refused.
    EXPECT_EQ(users.As("b").Create(Settings("dm", 0)), 0u);
    EXPECT_EQ(ReadFile(dir)["nextId"], 2);

    ASSERT_TRUE(users.As("b").Join(1));
    EXPECT_EQ(users.As("b").Create(Settings("dm", 4)), 0u);  // a member already
    // Joining again fails even for a member of that same session, and must not list b twice.
    EXPECT_FALSE(users.As("b").Join(1));
    EXPECT_FALSE(users.As("c").Join(1));  // full: 2 of 2
    EXPECT_FALSE(users.As("c").Join(9));  // no such session
    EXPECT_EQ(MemberUids(users.As("c").Current()), std::vector<std::string>{});
    EXPECT_EQ(MemberUids(users.As("b").Current()), (std::vector<std::string>{"a*", "b"}));

    // Host-only operations; the capacity may not drop below the members.
    EXPECT_FALSE(users.As("b").UpdateSettings(Settings("ctf", 4)));
    EXPECT_FALSE(users.As("b").End());
    // Two members are in the session, so a capacity of 1 is refused and the old settings stay; 2,
    // exactly the number of members, is accepted below.
    EXPECT_FALSE(users.As("a").UpdateSettings(Settings("ctf", 1)));
    EXPECT_EQ(users.As("a").Current()->settings, first);
    ASSERT_TRUE(users.As("a").UpdateSettings(Settings("ctf", 2, SessionVisibility::InviteOnly)));
    // The new settings carry no custom entries, so the two keys of the first settings must be
    // gone: an update replaces and does not merge.
    EXPECT_EQ(users.As("a").Current()->settings, Settings("ctf", 2, SessionVisibility::InviteOnly));  // whole
    EXPECT_EQ(ReadFile(dir)["sessions"][0]["settings"]["visibility"], "inviteOnly");

    // A non-host leaves alone; the host's leave ends the session for everyone.
    ASSERT_TRUE(users.As("b").Leave());
    EXPECT_EQ(MemberUids(users.As("a").Current()), (std::vector<std::string>{"a*"}));
    // The place b gave up is free again, and the session can be joined by id although it is
    // invite-only by now.
    ASSERT_TRUE(users.As("b").Join(1));
    ASSERT_TRUE(users.As("a").Leave());
    EXPECT_FALSE(users.As("b").Current().has_value());
    EXPECT_FALSE(users.As("b").Leave());
    // The host's Leave freed b from session 1, so b may host. The id is 2, as the erased session's
    // number is not reused.
    EXPECT_EQ(users.As("b").Create(Settings("dm", 3)), 2u);
    ASSERT_TRUE(users.As("a").Join(2));
    // a is only a guest here, so End is refused and the session goes on until its host b ends it.
    EXPECT_FALSE(users.As("a").End());
    ASSERT_TRUE(users.As("b").End());
    EXPECT_FALSE(users.As("a").Current().has_value());
    EXPECT_FALSE(users.As("b").End());

    // A new provider reads the same state back.
    EXPECT_EQ(users.As("c").Create(Settings("dm", 3)), 3u);
    Users again(dir.Str());
    // Whole sessions are compared, so settings, members and creation time must all survive the
    // reload.
    EXPECT_EQ(again.As("c").Current(), users.As("c").Current());
    EXPECT_EQ(again.As("d").Create(Settings("dm", 3)), 4u);
}

// The four sessions differ in one point each: full, open, invite-only, and a mode that differs
// only in case.
TEST(LocalStubSessionServiceTest, ListShowsPublicSessionsAndInviteOnlyOnesAreJoinableById) {
    test::TempDir dir;
    Users users(dir.Str());
    ASSERT_EQ(users.As("h1").Create(Settings("dm", 1)), 1u);  // full, still listed
    ASSERT_EQ(users.As("h2").Create(Settings("ctf", 4)), 2u);
    ASSERT_EQ(users.As("h3").Create(Settings("dm", 4, SessionVisibility::InviteOnly)), 3u);
    ASSERT_EQ(users.As("h4").Create(Settings("DM", 4)), 4u);
    const struct {
        const char* mode;
        std::vector<std::uint64_t> ids;
    } cases[] = {{"", {1, 2, 4}}, {"dm", {1}}, {"DM", {4}}, {"ctf", {2}}, {"d", {}}};
    // An empty mode lists all public sessions. Otherwise the match is exact: "dm" finds 1 but not
    // 4, and "d" finds nothing, so a prefix is not enough. Session 3 is missing throughout because
    // it is invite-only.
    for (const auto& c : cases) {
        EXPECT_EQ(Ids(users.As("h1").List(c.mode)), c.ids) << c.mode;
    }
    users.provider.Identity()->SignOut();
    EXPECT_EQ(Ids(users.provider.Sessions()->List("")), (std::vector<std::uint64_t>{1, 2, 4}));  // no sign-in needed
    EXPECT_FALSE(users.provider.Sessions()->Join(2));
    // Session 3 appeared in no listing; knowing its id is enough to join.
    ASSERT_TRUE(users.As("guest").Join(3));
    EXPECT_EQ(MemberUids(users.As("guest").Current()), (std::vector<std::string>{"h3*", "guest"}));
}

// Each row is written as the file of a new provider. Listing shows what the load kept, and the
// Create after it shows the next id and that the kept sessions are still in the file.
TEST(LocalStubSessionServiceTest, FilesAreReadLenientlyAndCreateNeverOverwrites) {
    const std::string session = R"({"id":%ID%,"members":[{"uid":"a%ID%"}]})";
    // Puts the id into both places of the template, so entry("4") gives session 4 with the member
    // "a4".
    const auto entry = [&](const std::string& id) {
        std::string text = session;
        // The position is set in the condition before the body uses it. The loop ends because the
        // ids put in do not contain the placeholder themselves.
        for (std::size_t at; (at = text.find("%ID%")) != std::string::npos;) {
            text.replace(at, 4, id);
        }
        return text;
    };
    const struct {
        const char* name;
        std::string text;
        std::uint64_t created;  // what the next Create of a new user answers
        std::vector<std::uint64_t> listed;
        bool warns;
        std::size_t stored;  // sessions kept from the file
    } cases[] = {
        {"missing nextId", R"({"type":"onlineSessions"})", 1, {}, false, 0},
        {"foreign type", R"({"type":"onlineParties","nextId":5,"sessions":[)" + entry("3") + "]}", 1, {}, false, 0},
        {"id 0 and a repeated id skipped",
         R"({"type":"onlineSessions","nextId":9,"sessions":[)" + entry("0") + "," + entry("4") + "," +
             R"({"id":4,"settings":{"visibility":"inviteOnly"}}]})",
         9, {4}, false, 1},
        {"a non-string custom setting in the third keeps the first two",
         R"({"type":"onlineSessions","nextId":7,"sessions":[)" + entry("1") + "," + entry("2") +
             R"(,{"id":3,"settings":{"customSettings":{"k":1}}}]})",
         7, {1, 2}, true, 2},
        {"a session that is not an object", R"({"type":"onlineSessions","nextId":3,"sessions":[)" + entry("1") + ",5]}",
         3, {1}, true, 1},
        {"non-numeric maxPlayers", R"({"type":"onlineSessions","sessions":[{"id":1,"settings":{"maxPlayers":"4"}}]})", 1,
         {}, true, 0},
        {"nextId below a stored id", R"({"type":"onlineSessions","nextId":2,"sessions":[)" + entry("5") + "]}", 6, {5},
         false, 1},
        {"nextId 0", R"({"type":"onlineSessions","nextId":0})", 1, {}, false, 0},
        {"settings of another type read as defaults, visibility texts of the file",
         R"({"type":"onlineSessions","nextId":4,"sessions":[{"id":1,"settings":7},)"
         R"({"id":2,"settings":{"visibility":"InviteOnly"}},{"id":3,"settings":{"visibility":"inviteOnly"}}]})",
         4, {1, 2}, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::WriteTestFile(dir / "sessions.json", c.text);
        // Must exist before Users, whose construction loads the file and writes the warning.
        test::LogCapture log;
        Users users(dir.Str());
        EXPECT_EQ(log.Contains("LocalStubSessionService::LoadFromDisk: parse '" + (dir / "sessions.json") + "' failed: "),
                  c.warns);
        EXPECT_EQ(log.Lines().size(), c.warns ? 1u : 0u);
        // Read before the new session is created, which is public and would otherwise be listed
        // too. Listed and stored can differ: in the last row three sessions are kept, but only 1
        // and 2 are listed. Settings that are not an object, and the unknown text "InviteOnly",
        // both read as public.
        const std::vector<OnlineSession> listed = users.provider.Sessions()->List("");
        EXPECT_EQ(Ids(listed), c.listed);
        // A stored nextId of 2 beside session 5 gives 6, so the new session cannot take an id that
        // is in use.
        EXPECT_EQ(users.As("new").Create(Settings("dm", 4)), c.created);
        const nlohmann::json after = ReadFile(dir);
        EXPECT_EQ(after["nextId"], c.created + 1);
        EXPECT_EQ(after["sessions"].size(), c.stored + 1);  // none replaced
    }
    // A session read with missing members gets every default.
    test::TempDir dir;
    // The member is an empty object and is still kept, with default fields. The session also lacks
    // a creation time, which reads as 0.
    test::WriteTestFile(dir / "sessions.json", R"({"type":"onlineSessions","sessions":[{"id":8,"members":[{}]}]})");
    Users users(dir.Str());
    EXPECT_EQ(users.provider.Sessions()->List(""),
              (std::vector<OnlineSession>{OnlineSession{8, 0, SessionSettings{}, {SessionMember{}}}}));
}

// A writer that dies half-way through a save leaves the previous file whole:
// the new text goes to a temporary file that only a finished write renames
// over the old one. The kernel's file-size limit kills the child with
// SIGXFSZ in the middle of writing, every time, so no race decides whether
// the save was interrupted.
TEST(LocalStubSessionServiceTest, KillDuringSaveKeepsThePreviousFile) {
    test::TempDir dir;
    const std::string path = dir / "sessions.json";
    {
        // This provider is gone before the fork, so the child starts from the file alone and
        // shares no open state with the parent.
        Users users(dir.Str());
        ASSERT_EQ(users.As("small").Create(Settings("dm", 4)), 1u);
    }
    const std::string oldBytes = test::ReadTestFile(path);
    SessionSettings big = Settings("dm", 4);
    for (int i = 0; i < 4000; ++i) {
        big.customSettings.emplace("key" + std::to_string(i), std::string(60, 'v'));  // about 340 KB in all
    }
    constexpr rlim_t kLimit = 64 * 1024;
    // The limit has to lie between the two sizes: above the old file and far below the new text,
    // so the cut falls inside the new text.
    ASSERT_LT(oldBytes.size(), kLimit);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Users users(dir.Str());
        // By default SIGXFSZ also dumps core, and a limit of zero keeps that file from being
        // written. The default action is restored because with the signal ignored, the write would
        // fail with EFBIG and the child would run on to its exit.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{kLimit, kLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        (void)users.As("big").Create(big);
        ::_exit(0);  // not reached: the limit ends the writer
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that reached its exit was not interrupted, and the checks below would then prove
    // nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);

    EXPECT_EQ(test::ReadTestFile(path), oldBytes);
    // The data file and its lock file are expected to be there; whatever else is in the directory
    // was left by the killed save.
    std::vector<std::filesystem::path> leftovers;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        if (e.path().filename() != "sessions.json" && e.path().filename() != "sessions.json.lock") {
            leftovers.push_back(e.path());
        }
    }
    ASSERT_EQ(leftovers.size(), 1u);  // the cut-off temporary file
    // The kernel lets bytes through up to the limit and sends the signal for the next one, so the
    // rest is exactly 65,536 bytes long.
    EXPECT_EQ(std::filesystem::file_size(leftovers[0]), kLimit);

    // The next provider reads the old state and saves over it as usual.
    Users again(dir.Str());
    EXPECT_EQ(MemberUids(again.As("small").Current()), std::vector<std::string>{"small*"});
    EXPECT_FALSE(again.As("big").Current().has_value());
    // The same settings now save in full, as the limit held only in the child. The id is 2 because
    // the child's attempt did not reach the file.
    EXPECT_EQ(again.As("big").Create(big), 2u);
    EXPECT_EQ(ReadFile(dir)["sessions"].size(), 2u);
}

}  // namespace
}  // namespace kavo::online
