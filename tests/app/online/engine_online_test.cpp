// Whole-program checks of the online provider's selection at start-up and of
// the "online" command against the local test backend.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include <string>
#include <vector>

#include "tests/common/engine_process.h"
#include "tests/common/temp_dir.h"
#include "tests/common/test_online_backend.h"
#include "tests/common/text_order.h"

namespace kavo::test {
namespace {

// Continues behind each hit, so hits never overlap. `piece` must not be empty: the step would be 0
// and the loop would find the same place forever.
std::size_t CountOf(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) {
        ++count;
    }
    return count;
}

TEST(EngineOnlineTest, ProviderFollowsTheUrlAndAnUnreachableServerKeepsIt) {
    // A free port has no listener, so a connection to it is refused quickly and the engine sees an
    // unreachable server.
    const std::string closed = "http://127.0.0.1:" + std::to_string(FreeTcpPort());
    // A scheme the provider refuses: the error line, then the same unreachable
    // warning, and the engine keeps running with requests that fail at once.
    const std::string refused = "ftp://127.0.0.1:" + std::to_string(FreeTcpPort());
    // The first three cases show that only a non-empty URL selects the server's provider: an empty
    // --online-url counts as none, and an API key alone changes nothing. An unreachable or invalid
    // URL keeps KavoOnline and does not fall back to the stub.
    const struct {
        std::vector<std::string> options;
        std::string url;  // the URL of the unreachable warning and the error line, if any
        std::string provider;
        std::string status;
        bool invalid;
    } cases[] = {
        {{}, "", "LocalStub", "provider: LocalStub (available)", false},
        {{"--online-url="}, "", "LocalStub", "provider: LocalStub (available)", false},
        {{"--online-api-key=k"}, "", "LocalStub", "provider: LocalStub (available)", false},
        {{"--online-url=" + closed}, closed, "KavoOnline", "provider: KavoOnline (unavailable)", false},
        {{"--online-url=" + refused}, refused, "KavoOnline", "provider: KavoOnline (unavailable)", true},
    };
    for (const auto& c : cases) {
        // The first case has no options, so options[0] must not be touched there.
        SCOPED_TRACE(c.options.empty() ? "(none)" : c.options[0]);
        EngineInstall install;
        // The status command comes before the sign-in, which is why it must report "signed out" in
        // every case.
        std::vector<std::string> args = {"--headless", "--exec=online;online signin x"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // No --frames is given, so the run is ended through the options from UntilLogged. The text
        // stops at the arrow because the reply after it differs by provider, and both outcomes
        // must end the run.
        const ProcessResult r = install.Run(args, UntilLogged(install, "[App] online signin x -> "));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string log = install.ReadLog();
        ExpectInOrder(log, {"[info] [App] Online subsystem live: provider '" + c.provider + "'",
                            "[App] online -> " + c.status +
                                "\\x0aidentity: signed out\\x0aachievements: 0/3 unlocked\\x0aservices: leaderboards cloud friends party matchmaking sessions voice",
                            c.provider == "LocalStub" ? "[App] online signin x -> signed in as Developer (x)"
                                                      : "[App] online signin x -> sign-in failed",
                            "[info] [App] Online subsystem shut down", "[info] [App] DLC mount manager shut down"});
        // Counts the short phrase first, so a second warning in other words would be noticed too.
        // The failed sign-in that follows must not add another one.
        EXPECT_EQ(CountOf(log, "unreachable at startup"), c.url.empty() ? 0u : 1u);
        if (!c.url.empty()) {
            EXPECT_EQ(CountOf(log, "[warning] [App] Online server '" + c.url +
                                       "' unreachable at startup; provider registered, will retry on demand"),
                      1u);
        }
        const std::string invalidLine =
            "[error] [Core] HttpOnlineProvider: invalid --online-url '" + c.url + "' (need http://host[:port])";
        EXPECT_EQ(CountOf(log, invalidLine), c.invalid ? 1u : 0u);
        if (c.invalid) {
            // The error names the cause and the warning its effect, so the error has to come
            // first.
            ExpectInOrder(log, {invalidLine, "[warning] [App] Online server '" + c.url + "' unreachable"});
        }
    }
}

TEST(EngineOnlineTest, SignsInAgainstTheBackendWithTheKeyThatNeverReachesTheLog) {
    // The two keys share no text, so a search tells which of them was sent or leaked.
    const std::string optionKey = "opt-key-5f2a";
    const std::string envKey = "env-key-9b7c";
    // `sentKey` is the key the backend must receive. The last case sets both sources, and the
    // option wins.
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> env;
        std::string sentKey;
    } cases[] = {
        {"option", {"--online-api-key=" + optionKey}, {}, optionKey},
        {"environment", {}, {"KAVO_ONLINE_API_KEY=" + envKey}, envKey},
        {"option over environment", {"--online-api-key=" + optionKey}, {"KAVO_ONLINE_API_KEY=" + envKey}, optionKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new backend for each case, so the recorded requests below belong to this run alone.
        TestOnlineBackend backend;
        ASSERT_TRUE(backend.Ok());
        EngineInstall install;
        std::vector<std::string> args = {"--headless", "--online-url=" + backend.Url(),
                                         "--exec=online signin alice Alice;online;online signout"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ProcessOptions options = UntilLogged(install, "[App] online signout -> ");
        // Added to the options UntilLogged returned, so the condition that ends the run stays in
        // place.
        options.extraEnv = c.env;
        const ProcessResult r = install.Run(args, options);
        // The log says how far a run that had to be killed got.
        ASSERT_EQ(r.exitCode, 0) << r.err << install.ReadLog();
        const std::string log = install.ReadLog();
        ExpectInOrder(log, {"[info] [App] Online subsystem live: provider 'KavoOnline'",
                            "[App] online signin alice Alice -> signed in as Alice (alice)",
                            "[App] online -> provider: KavoOnline (available)\\x0aidentity: signed in as Alice "
                            "(alice)\\x0aachievements: 0/3 unlocked\\x0aservices: leaderboards cloud friends party matchmaking sessions voice",
                            "[App] online signout -> signed out", "[info] [App] Online subsystem shut down"});
        // The health request was answered, so no warning about an unreachable server may appear.
        EXPECT_EQ(log.find("unreachable"), std::string::npos);
        // Both keys are searched in every case, because in the last one the overridden environment
        // key is present in the process and must not show up either.
        for (const std::string& key : {optionKey, envKey}) {
            EXPECT_EQ(log.find(key), std::string::npos);
            EXPECT_EQ(r.out.find(key), std::string::npos);
            EXPECT_EQ(r.err.find(key), std::string::npos);
        }
        const std::vector<RecordedRequest> requests = backend.Requests();
        // Fatal, because the checks below index the list up to 3. An extra request, such as a
        // needless retry, fails here too.
        ASSERT_EQ(requests.size(), 4u);
        EXPECT_EQ(requests[0].method + " " + requests[0].target, "GET /v1/health");
        EXPECT_EQ(requests[1].method + " " + requests[1].target, "POST /v1/auth/signin");
        // The first argument of "online signin" is sent as the uid and the second as the display
        // name.
        EXPECT_EQ(requests[1].body, R"({"displayName":"Alice","uid":"alice"})");
        EXPECT_EQ(requests[2].method + " " + requests[2].target, "GET /v1/achievements/state");  // the status's count
        EXPECT_EQ(requests[3].method + " " + requests[3].target, "POST /v1/auth/signout");
        // The key goes with every request, including the health check that is sent before anyone
        // signs in.
        for (const RecordedRequest& request : requests) {
            EXPECT_EQ(request.Header("X-Kavo-Api-Key"), c.sentKey) << request.target;
        }
    }
}

TEST(EngineOnlineTest, StartUpAchievementsAreDrivenByTheCommandAndStoredForTheUser) {
    EngineInstall install;
    // The order of the commands matters: the list and the first unlock run while nobody is signed
    // in, the same unlock is repeated after the sign-in, and the two progress values lie on either
    // side of the explorer goal of 1000.
    const ProcessResult r = install.Run(
        {"--headless",
         "--exec=online ach.list;online ach.unlock first_boot;online signin;online ach.unlock first_boot;online "
         "ach.progress explorer 999;online ach.progress explorer 5000;online ach.list;online"},
        UntilLogged(install, "[App] online -> "));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The full list at zero, in the order the reply uses. Listing works without a sign-in, while
    // unlocking does not.
    const std::string zero = "achievements:\\x0a  demolitionist: progress=0\\x0a  explorer: progress=0\\x0a  first_boot: "
                             "progress=0\\x0a";
    // The newline after "= 999" makes sure that no "(unlocked)" follows: 999 is one short. 5000 is
    // cut to 1000 and unlocks, so with first_boot the final status counts 2 of 3.
    ExpectInOrder(
        install.ReadLog(),
        {"[info] [App] Online subsystem live: provider 'LocalStub'", "[App] online ach.list -> " + zero,
         "[App] online ach.unlock first_boot -> unlock failed: not signed in",
         "[App] online signin -> signed in as Developer (dev_user)",
         "[App] online ach.unlock first_boot -> unlocked first_boot",
         "[App] online ach.progress explorer 999 -> progress explorer = 999\n",
         "[App] online ach.progress explorer 5000 -> progress explorer = 1000 (unlocked)",
         "[App] online ach.list -> achievements:\\x0a  demolitionist: progress=0\\x0a  explorer: "
         "progress=1000 [UNLOCKED]\\x0a  first_boot: progress=1 [UNLOCKED]\\x0a",
         "[App] online -> provider: LocalStub (available)\\x0aidentity: signed in as Developer "
         "(dev_user)\\x0aachievements: 2/3 unlocked\\x0aservices: leaderboards cloud friends party matchmaking "
         "sessions voice",
         "[info] [App] Online subsystem shut down"});
    const std::string file = ReadTestFile(install.Dir() / "Saved/Online/achievements/dev_user.json");
    // Fatal, because calling back() on an empty string further down would be undefined.
    ASSERT_FALSE(file.empty());
    // rfind with position 0 can match only at the very start, so this is a "begins with" test. The
    // states open with explorer, so the untouched demolitionist has no entry ahead of it.
    EXPECT_EQ(file.rfind("{\n  \"states\": [\n    {\n      \"id\": \"explorer\",\n      \"progress\": 1000,", 0), 0u) << file;
    EXPECT_NE(file.find("\n  \"type\": \"onlineAchievements\",\n  \"uid\": \"dev_user\",\n  \"version\": 1\n}"),
              std::string::npos)
        << file;
    EXPECT_EQ(file.back(), '}');  // no trailing newline
}

TEST(EngineOnlineTest, AchievementListRenewsAnExpiredTokenOnceAgainstTheBackend) {
    TestOnlineBackend backend;
    ASSERT_TRUE(backend.Ok());
    // Scripted before the engine starts. Only the first state query gets the 401, and the repeat
    // after the new sign-in is answered normally.
    backend.Script("GET", "/v1/achievements/state", BackendAnswer::Status(401));
    EngineInstall install;
    // The unlock comes before the refused query, so the list must still show demolitionist as
    // unlocked after the token was renewed.
    const ProcessResult r = install.Run({"--headless", "--online-url=" + backend.Url(),
                                         "--exec=online signin;online ach.unlock demolitionist;online ach.list"},
                                        UntilLogged(install, "[App] online ach.list -> "));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectInOrder(install.ReadLog(),
                  {"[App] online ach.unlock demolitionist -> unlocked demolitionist",
                   "[App] online ach.list -> achievements:\\x0a  demolitionist: progress=1 [UNLOCKED]\\x0a  "
                   "explorer: progress=0\\x0a  first_boot: progress=0\\x0a"});
    const std::vector<std::string> sent = backend.RequestTargets();
    // The list costs the refused GET, one sign-in and the repeat.
    EXPECT_EQ(sent, (std::vector<std::string>{"GET /v1/health", "POST /v1/auth/signin", "POST /v1/achievements/unlock",
                                              "GET /v1/achievements/state", "POST /v1/auth/signin",
                                              "GET /v1/achievements/state"}));
}

// A state query that fails is never shown as the user's progress: the reply
// says the value is unknown and why, and the log says so too.
TEST(EngineOnlineTest, AFailedStateQueryIsReportedAsUnknownNotAsZero) {
    // 1e400 is valid JSON syntax but far above the largest double, about 1.8e308. The second case
    // is therefore an answer that arrives with status 200 and still cannot be used.
    const struct {
        BackendAnswer answer;
        std::string cause;
    } cases[] = {
        {BackendAnswer::Status(500), "HTTP 500"},
        {BackendAnswer::Json(200, R"({"states":[{"id":"explorer","progress":1e400}]})"), "malformed answer (HTTP 200)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        TestOnlineBackend backend;
        ASSERT_TRUE(backend.Ok());
        // Three answers for the three commands after the sign-in: the progress command asks for
        // the resulting value, the list for all states and the status for its count.
        backend.Script("GET", "/v1/achievements/state", c.answer, 3);
        EngineInstall install;
        const ProcessResult r =
            install.Run({"--headless", "--online-url=" + backend.Url(),
                         "--exec=online signin;online ach.progress explorer 5;online ach.list;online"},
                        UntilLogged(install, "[App] online -> "));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The same text must appear in the warning and in each of the three replies, so it is
        // built once.
        const std::string failed = "GET /v1/achievements/state failed: " + c.cause;
        const std::string log = install.ReadLog();
        ExpectInOrder(log, {"[warning] [Core] HttpAchievementsService: " + failed,
                            "[App] online ach.progress explorer 5 -> progress explorer sent; current value "
                            "unknown: " +
                                failed,
                            "[App] online ach.list -> achievements: unknown: " + failed,
                            "achievements: unknown: " + failed});
        // The progress command may not claim a value of 0 it did not receive.
        EXPECT_EQ(log.find("progress explorer = 0"), std::string::npos) << log;
        // A normal status has "0/3 unlocked" followed by the escaped line break, so this text
        // would mean that a count was shown. The list's own marker is in capitals and does not
        // match.
        EXPECT_EQ(log.find("unlocked\\x0a"), std::string::npos) << log;
    }
}

// A change refused by the store says why: another process holding the
// store's lock (after the wait), a folder the engine may not write.
TEST(EngineOnlineTest, ARefusedChangeNamesItsCause) {
    EngineInstall install;
    // Creates the user's store with progress 3, the value both refused changes must leave alone.
    // The three runs share one log, so they use the values 3, 4 and 5 to keep each awaited line
    // distinct from the earlier ones.
    ProcessResult r = install.Run({"--headless", "--exec=online signin;online ach.progress explorer 3"},
                                  UntilLogged(install, "[App] online ach.progress explorer 3 -> "));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::filesystem::path achievements = install.Dir() / "Saved/Online/achievements";
    ASSERT_TRUE(std::filesystem::is_regular_file(achievements / "dev_user.json"));

    // Another process holds the lock for longer than the wait.
    const int held = ::open((achievements / "dev_user.json.lock").c_str(), O_RDWR);
    // The open does not create the file, so it succeeds only because the first run left the lock
    // file in the folder.
    ASSERT_GE(held, 0);
    // flock belongs to the open file, so the engine's own open of the same path conflicts with it.
    // The lock is held until the close after the run, which is longer than the 5 seconds the
    // engine waits.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    r = install.Run({"--headless", "--exec=online signin;online ach.progress explorer 4"},
                    UntilLogged(install, "[App] online ach.progress explorer 4 -> "));
    ::close(held);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectInOrder(install.ReadLog(), {"[App] online ach.progress explorer 4 -> set-progress failed: the store is "
                                      "locked by another process (waited 5.0 s)"});

    // A folder the engine may not write (as an unprivileged user when run as root).
    const bool root = ::geteuid() == 0;
    // Gives every entry to the unprivileged user, so the achievements folder is the only place it
    // is kept from writing. Root has to switch user because permission bits do not stop root.
    // lchown changes a link itself and not its target.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(install.Dir())) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::all);
        if (root) {
            ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
        }
    }
    // The iterator visits what is inside the folder and not the folder itself, so it needs its own
    // call.
    std::filesystem::permissions(install.Dir(), std::filesystem::perms::all);
    // Must come after the loop, which would open this folder again. Read and execute let the
    // engine list and enter it, but not create or rename files there.
    std::filesystem::permissions(achievements, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    r = install.Run({"--headless", "--exec=online signin;online ach.progress explorer 5"},
                    UntilLogged(install, "[App] online ach.progress explorer 5 -> ", {.runAsUser = root ? 65534 : -1}));
    // Restored before the assertion, which may leave the test at once. Without write permission
    // the files in the folder could not be removed afterwards.
    std::filesystem::permissions(achievements, std::filesystem::perms::owner_all);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectInOrder(install.ReadLog(),
                  {"[App] online ach.progress explorer 5 -> set-progress failed: permission denied"});
    // Still the value from the first run, so neither the locked nor the denied attempt changed the
    // stored progress.
    EXPECT_NE(test::ReadTestFile((achievements / "dev_user.json").string()).find("\"progress\": 3"), std::string::npos);
}

}  // namespace
}  // namespace kavo::test
