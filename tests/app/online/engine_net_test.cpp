// The engine's network phase end to end: a dedicated server and a client in
// two processes of the executable, checked through their standard output.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tests/common/engine_process.h"
#include "tests/common/temp_dir.h"

namespace kavo::app {
namespace {

// Matches plain text, not a pattern, so brackets and dots in a fragment stand for themselves. The
// match may begin anywhere, and where it counts, callers put the end of the expected line into the
// fragment.
bool Has(const std::string& text, const std::string& fragment) {
    return text.find(fragment) != std::string::npos;
}

// The numbers the session summary reports, from a process's output.
struct Summary {
    // Set once the summary line is seen. The counters default to 0, so without this flag a run
    // that printed no summary would look like one that moved nothing.
    bool found = false;
    std::uint64_t datagramsSent = 0;
    std::uint64_t entitiesOut = 0;
    std::uint64_t entitiesIn = 0;
    std::uint64_t deltasApplied = 0;
};

// The number right after the first `token` at or after `from` in `text`.
std::uint64_t NumberAfter(const std::string& text, const std::string& token, std::size_t from = 0) {
    // A `from` of npos finds nothing, so a failed search for an anchor can be passed straight in
    // and ends as 0. Otherwise strtoull reads digits up to the first other character: with the
    // token "(", the text "(12 x" gives 12.
    const std::size_t at = text.find(token, from);
    return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + token.size(), nullptr, 10);
}

// Works on the first summary line alone, so a short token such as " in=" cannot match in the rest
// of the output. A field that is absent from the line reads as 0.
Summary ReadSummary(const std::string& out) {
    Summary summary;
    const std::size_t start = out.find("Network session summary: sent=");
    if (start == std::string::npos) {
        return summary;
    }
    // If the line is the last one and has no newline, find returns npos. The length is then still
    // larger than what remains, and substr stops at the end of the text.
    const std::string line = out.substr(start, out.find('\n', start) - start);
    summary.found = true;
    summary.datagramsSent = NumberAfter(line, " datagrams=");
    // Both directions put their entity count in brackets, so the search for "(" starts at the
    // label of the wanted direction. The inner find supplies that position, and npos if the label
    // is absent.
    summary.entitiesOut = NumberAfter(line, "(", line.find(" replication out="));
    summary.entitiesIn = NumberAfter(line, "(", line.find(" in="));
    summary.deltasApplied = NumberAfter(line, " deltasApplied=");
    return summary;
}

// The 64-digit key after "Server public key: ", or empty.
std::string PublicKeyIn(const std::string& out) {
    const std::string token = "Server public key: ";
    const std::size_t at = out.find(token);
    // Takes up to 64 characters without looking at them. Output that ends early gives a shorter
    // string, so the length and the digits are checked in ServerInstall.
    return at == std::string::npos ? std::string() : out.substr(at + token.size(), 64);
}

// A server install whose identity exists: the first run makes it.
struct ServerInstall {
    test::EngineInstall install;
    // Kept for the life of the install: the first run, the later server runs and the client's
    // --connect target all use this one number.
    std::uint16_t port = test::FreeUdpPort();
    std::string key;

    // The checks here are EXPECT because gtest's ASSERT macros return from the function, which a
    // constructor does not allow. After a failure the test therefore goes on, possibly with an
    // empty key.
    ServerInstall() {
        // One frame is enough, because the key is printed and its file written during start-up.
        // Run returns only when the process has ended, so the output is complete when it is
        // searched.
        const test::ProcessResult first = install.Run({"--server", "--port=" + std::to_string(port), "--frames=1"});
        EXPECT_EQ(first.exitCode, 0) << first.err;
        key = PublicKeyIn(first.out);
        // Putting the extracted key back into the whole line also checks what follows it: with a
        // key of more than 64 digits, the two spaces would not come right after the part that was
        // cut out.
        EXPECT_TRUE(Has(first.out, "Server public key: " + key + "  (clients pin it with --server-key=...)"))
            << first.out;
        // An empty key passes this check too, since it holds no wrong character. The size check
        // after it rules that out.
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(key.size(), 64u);
        const std::string path = (install.Dir() / "Saved" / "Net" / "server_identity.key").string();
        EXPECT_TRUE(Has(first.out, "Generated server identity -> " + path)) << first.out;
        EXPECT_TRUE(Has(first.out, "Dedicated server listening on UDP " + std::to_string(port) +
                                       " (max 32 connections)"));
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        // The mask drops the file type bits that st_mode also carries, leaving the permissions:
        // read and write for the owner, nothing for anyone else.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
};

// Moves on by one character after each hit, so overlapping hits count separately: "aa" occurs
// twice in "aaa". The listening line it is used for cannot overlap itself.
std::size_t Count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++n;
    }
    return n;
}

// Runs the server in the background while `client` runs, starting the client
// once the server listens (a handshake sent earlier would be lost and cost a
// reconnect). The server runs until its frame limit or, when `endWhen` names
// a log, until that log holds the text (SIGTERM: a clean shutdown).
test::ProcessResult RunServerDuring(ServerInstall& server, std::vector<std::string> args,
                                    const std::function<void()>& client,
                                    const std::filesystem::path& endWhenFile = {}, const std::string& endWhenText = {}) {
    // The role and the port go in front of the caller's options. `args` is this function's own
    // copy, and the thread below refers to it, which holds because the thread is joined before the
    // function returns.
    args.insert(args.begin(), {"--server", "--port=" + std::to_string(server.port)});
    // The log is appended to by every run of the install: this run's line is one more.
    const std::string listening = "Dedicated server listening on UDP " + std::to_string(server.port);
    // Must be read before the thread starts. The install's first run has already logged this same
    // line for this port, so the count is normally 1 here, and the wait below ends when it becomes
    // 2. Looking only for the text would succeed at once.
    const std::size_t before = Count(server.install.ReadLog(), listening);
    test::ProcessResult result;
    // Written by the server's thread and polled by this one, hence atomic. `result` needs no such
    // care, because it is read only after join, which makes the thread's writes visible.
    std::atomic<bool> ended{false};
    std::thread thread([&] {
        result = server.install.Run(
            args, {.signalWhenFile = endWhenFile, .signalWhenText = endWhenText, .timeoutMs = 120000});
        // Set after Run has returned, so a server that fails during start-up ends the wait at once
        // instead of using up the whole minute.
        ended = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Three things end the wait: the server has exited, its new listening line is in the log, or
    // 60 seconds have passed. The client is run in each case, and a server that never came up
    // shows in the caller's checks.
    while (!ended && Count(server.install.ReadLog(), listening) == before &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Runs on the calling thread and blocks until the client is done, so what the callback stores
    // in the test's variables can be read as soon as this function returns.
    client();
    thread.join();
    return result;
}

// Only builds the path and does not touch the disk, so it can name the log of an install that has
// not been run yet.
std::filesystem::path LogOf(const test::EngineInstall& install) {
    return install.Dir() / "Saved" / "Logs" / "Engine.log";
}

// Shared by the tests that spawn with "net.reptest 12 0.5" and pin the server's key. An ASSERT in
// here leaves this function only, not the test that called it.
void ExpectReplicated(const test::ProcessResult& server, const test::ProcessResult& client, const std::string& key) {
    EXPECT_EQ(server.exitCode, 0) << server.err;
    EXPECT_EQ(client.exitCode, 0) << client.err;
    EXPECT_TRUE(Has(client.out, "Pinned server key " + key));
    // The log shows the first 16 of the key's 64 digits, and the words in brackets tell a pinned
    // session from one with an unauthenticated server.
    EXPECT_TRUE(Has(client.out, "Secure session with server " + key.substr(0, 16) + " (pinned, authenticated)"))
        << client.out;
    EXPECT_TRUE(Has(client.out, "assigned playerID=1")) << client.out;
    EXPECT_TRUE(Has(server.out, "Connection accepted: connID=")) << server.out;
    const Summary sent = ReadSummary(server.out);
    const Summary received = ReadSummary(client.out);
    ASSERT_TRUE(sent.found) << server.out;
    ASSERT_TRUE(received.found) << client.out;
    // 12 is the number of entities the callers spawn. It is a lower bound because the totals grow
    // with the number of snapshots that fit into the run, which depends on timing.
    EXPECT_GE(sent.entitiesOut, 12u);
    EXPECT_GE(received.entitiesIn, 12u);
    EXPECT_GT(received.deltasApplied, 1u);  // the movers keep changing
    EXPECT_GT(received.datagramsSent, 0u);
    EXPECT_TRUE(Has(client.out, "[info] [Network] Reliable channels at shutdown: 1: rtt ")) << client.out;
    EXPECT_TRUE(Has(server.out, "Network manager shut down"));
    EXPECT_TRUE(Has(client.out, "Network manager shut down"));
}

TEST(EngineNetTest, ServerAndPinnedClientReplicateTransforms) {
    ServerInstall server;
    test::EngineInstall clientInstall;
    test::ProcessResult client;
    // The client's "Engine shutdown complete" is what should stop the server. The 600 frames are
    // only the upper bound, well above the client's 240, so the server is still there while the
    // client works.
    const test::ProcessResult host =
        RunServerDuring(
            server, {"--frames=600", "--exec=net.reptest 12 0.5"},
            [&] {
                // The key comes from the install's first run, so pinning succeeds only if the
                // second server run loads the same identity from disk.
                client = clientInstall.Run({"--headless", "--connect=127.0.0.1:" + std::to_string(server.port),
                                            "--server-key=" + server.key, "--frames=240"});
            },
            LogOf(clientInstall), "Engine shutdown complete");
    EXPECT_TRUE(Has(host.out, "Server public key: " + server.key)) << "the key file is reused";
    EXPECT_FALSE(Has(host.out, "Generated server identity"));
    // The second argument is the moving share: 12 * 0.5 = 6.
    EXPECT_TRUE(Has(host.out, "--exec: net.reptest 12 0.5 -> spawned 12 replicated entities (6 moving)"));
    ExpectReplicated(host, client, server.key);
}

TEST(EngineNetTest, SimulatedLossLatencyAndJitterStillConnectAndReplicate) {
    ServerInstall server;
    test::EngineInstall clientInstall;
    test::ProcessResult client;
    // Given to both processes, since each one applies the conditions to the datagrams it sends.
    // With the options on one side only, the other direction would stay undisturbed.
    const std::vector<std::string> bad = {"--sim-loss=0.2", "--sim-latency=100", "--sim-jitter=30"};
    // 240 frames more than the client's 1080, so the limit leaves the server running for the
    // client's whole session, a reconnect included.
    std::vector<std::string> serverArgs = {"--frames=1320", "--exec=net.reptest 12 0.5"};
    serverArgs.insert(serverArgs.end(), bad.begin(), bad.end());
    // A lost handshake costs a reconnect (ten seconds of silence, then two),
    // so the client runs long enough for one.
    const test::ProcessResult host = RunServerDuring(
        server, serverArgs,
        [&] {
            std::vector<std::string> args = {"--headless", "--connect=127.0.0.1:" + std::to_string(server.port),
                                             "--server-key=" + server.key, "--frames=1080"};
            args.insert(args.end(), bad.begin(), bad.end());
            client = clientInstall.Run(args, {.timeoutMs = 120000});
        },
        LogOf(clientInstall), "Engine shutdown complete");
    const test::ProcessResult* runs[] = {&host, &client};
    // Both outputs must show the conditions in force. Otherwise an ignored option would let the
    // test pass over an undisturbed link. Loss is given as a fraction and logged in percent, 0.2
    // as 20.0%.
    for (const test::ProcessResult* run : runs) {
        EXPECT_TRUE(Has(run->out, "SIMULATED network conditions on this transport's outbound datagrams: loss 20.0%, "
                                  "latency 100 ms +/- 30 ms"));
        EXPECT_TRUE(Has(run->out, " SIMULATED(dropped="));
    }
    ExpectReplicated(host, client, server.key);
}

TEST(EngineNetTest, OptionsOutOfRangeWarnAndKeepTheirDefaults) {
    test::EngineInstall install;
    const std::uint16_t port = test::FreeUdpPort();
    // Nothing needs to listen on the target port, as three frames of trying to connect produce the
    // expected lines. The target carries its own port, so the rejected --port=70000 does not
    // change where the client connects.
    const test::ProcessResult r =
        install.Run({"--headless", "--connect=127.0.0.1:" + std::to_string(port), "--port=70000",
                     "--max-connections=0", "--replication=bogus", "--snapshot-rate=0", "--net-timeout=0", "--net-profile",
                     "--frames=3",
                     "--exec=net.reptest;net.profile"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Each bad value has its own warning that names the value kept instead, and the run still
    // exits with 0. The lines are looked up one by one, so their order is not checked. The two
    // profile lines stop before the measured figures.
    const std::vector<std::string> lines = {
         "[warning] [Network] --port=70000 out of range; using 27015",
          "[warning] [Network] --max-connections=0 out of range (1-1024); using 32",
          "[warning] [Network] --replication=bogus unknown (delta|full); keeping delta",
          "[warning] [Network] --snapshot-rate=0 out of range (1-240); using 30",
          "[warning] [Network] --net-timeout=0 out of range (1-3600 s); using 10",
          "[info] [Network] --net-profile: network CPU profile enabled",
          "[warning] [Network] No --server-key: the session will be encrypted but the server is not authenticated "
          "(an on-path impostor is not detected)",
          "[info] [Network] Connecting to 127.0.0.1:" + std::to_string(port) + " ...",
          "[info] [App] --exec: net.reptest -> net.reptest: server only",
          "[info] [App] --exec: net.profile -> Network CPU profile (zones nest as indented; % is of one core over ",
          "[info] [Network] Network CPU profile (zones nest as indented; % is of one core over "};
    for (const std::string& line : lines) {
        EXPECT_TRUE(Has(r.out, line)) << line << "\n" << r.out;
    }
    // Without a port after a colon the configured one is used.
    const std::uint16_t configured = test::FreeUdpPort();
    // The same --port option that a server listens on is, for a client, the port to connect to
    // when the target names none.
    const test::ProcessResult plain =
        install.Run({"--headless", "--connect=localhost", "--port=" + std::to_string(configured), "--frames=1"});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_TRUE(Has(plain.out, "Connecting to localhost:" + std::to_string(configured) + " ...")) << plain.out;
}

// A port that is no port names no server: start-up refuses it instead of
// connecting somewhere else.
TEST(EngineNetTest, AConnectPortThatIsNoPortFailsStartUp) {
    const std::string port = std::to_string(test::FreeUdpPort());
    const struct {
        std::string target;
        std::string portText;
    } refused[] = {{"127.0.0.1:99999", "99999"}, {"127.0.0.1:0", "0"},     {"127.0.0.1:", ""},
                   {"127.0.0.1:abc", "abc"},     {"127.0.0.1:-1", "-1"},   {"127.0.0.1:" + port + "x", port + "x"}};
    test::EngineInstall install;
    for (const auto& c : refused) {
        const test::ProcessResult r = install.Run({"--headless", "--connect=" + c.target, "--frames=5"});
        // Signal 0 together with exit code 1 tells a refusal from a crash: the process ended by
        // itself and reported the failure.
        EXPECT_EQ(r.termSignal, 0) << c.target;
        EXPECT_EQ(r.exitCode, 1) << c.target;
        EXPECT_TRUE(Has(r.out, "[error] [Network] --connect=" + c.target +
                                   ": the port after the last ':' must be a number from 1 to 65535; got '" +
                                   c.portText + "'\n"))
            << c.target << "\n"
            << r.out;
        // A refused start still goes through the normal shutdown, and no connection attempt may
        // have been logged before it.
        EXPECT_TRUE(Has(r.out, "[info] [App] Engine shutdown complete")) << c.target;
        EXPECT_FALSE(Has(r.out, "Connecting to ")) << c.target;
    }
    // The bounds themselves are ports.
    for (const std::string bound : {"1", "65535"}) {
        // Nothing has to answer on these ports. The check is that the address is accepted and the
        // attempt begins.
        const test::ProcessResult r = install.Run({"--headless", "--connect=127.0.0.1:" + bound, "--frames=1"});
        EXPECT_EQ(r.exitCode, 0) << bound;
        EXPECT_TRUE(Has(r.out, "[info] [Network] Connecting to 127.0.0.1:" + bound + " ...")) << r.out;
    }
}

TEST(EngineNetTest, ServerCommandsReportAndSpawn) {
    ServerInstall server;
    // The commands run in the order given, separated by semicolons. net.status comes first so that
    // its counters are still zero when it reports them.
    const test::ProcessResult r = server.install.Run(
        {"--server", "--port=" + std::to_string(server.port), "--frames=2",
         "--exec=net.status;net.reptest;net.reptest 10 0.25;net.reptest -5;net.reptest 100001;net.reptest 5x;"
         "net.reptest 4 nan;net.profile"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A line break inside a reply is logged as the four characters \x0a, so the real newline at
    // the end of the status line marks the end of the reply. Of 10 entities at 0.25, 2.5 would
    // move and 3 are reported. A negative count spawns nothing, while one above 100000 or an
    // unreadable argument is refused.
    const std::vector<std::string> lines = {
         "--exec: net.status -> role=server transport=udp encrypted=yes serverKey=" + server.key +
              " rejectedDatagrams=0 datagrams=0/0 sendFailures=0 fragmentGroupsDropped=0 resends=0 connections=0 "
              "session=0 snapshotRate=30/s replication=delta sent=0B recv=0B\\x0a  replication: snapshots out=0 (0 "
              "entities, last 0) in=0 (0 entities, last 0) deltas=0 bytesOut=0 deltasApplied=0\n",
          std::string("--exec: net.reptest -> spawned 100 replicated entities (0 moving)"),
          std::string("--exec: net.reptest 10 0.25 -> spawned 10 replicated entities (3 moving)"),
          std::string("--exec: net.reptest -5 -> spawned 0 replicated entities (0 moving)"),
          std::string("--exec: net.reptest 100001 -> net.reptest: count 100001 is more than 100000"),
          std::string("--exec: net.reptest 5x -> usage: net.reptest [count] [movingFraction]"),
          std::string("--exec: net.reptest 4 nan -> usage: net.reptest [count] [movingFraction]"),
          std::string("--exec: net.profile -> net.profile: start with --net-profile")};
    for (const std::string& line : lines) {
        EXPECT_TRUE(Has(r.out, line)) << line << "\n" << r.out;
    }
}

TEST(EngineNetTest, IdentityFileIsReplacedOnlyWhenItsContentIsBad) {
    test::EngineInstall install;
    const std::filesystem::path file = install.Dir() / "Saved" / "Net" / "server_identity.key";
    const std::string port = "--port=" + std::to_string(test::FreeUdpPort());

    // Unreadable (here: a directory): an ephemeral key, and the file stays.
    std::filesystem::create_directories(file);
    // A directory at the key path cannot be read as a file even by root, whom permission bits
    // would not stop, so this case works for any user running the tests.
    test::ProcessResult r = install.Run({"--server", port, "--frames=1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "[warning] [Network] Could not read server identity " + file.string() +
                               "; using an ephemeral key this run"))
        << r.out;
    EXPECT_FALSE(Has(r.out, "Generated server identity"));
    EXPECT_TRUE(std::filesystem::is_directory(file));

    // Bad content: a new identity replaces it.
    std::filesystem::remove(file);
    // 63 digits, one short of a key, so the file can be read but its content is refused.
    test::WriteTestFile(file, std::string(63, 'a') + "\n");
    r = install.Run({"--server", port, "--frames=1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "Generated server identity -> " + file.string())) << r.out;
    // 64 characters and a newline. The bad file had 63 and a newline, 64 bytes, so the size alone
    // shows that it was rewritten.
    EXPECT_EQ(test::ReadTestFile(file).size(), 65u);
    const std::string key = PublicKeyIn(r.out);
    // A further start must load the new identity and print the same key, which shows that the
    // replacement was stored and is readable.
    r = install.Run({"--server", port, "--frames=1"});
    EXPECT_EQ(PublicKeyIn(r.out), key);
}

// A link or a named pipe at the key path never stalls or redirects start-up:
// the server runs on an ephemeral key and leaves it in place. A key file that
// other users may read is made owner-only and still used.
TEST(EngineNetTest, IdentityLinksPipesAndOpenKeysAreHandledAtStartUp) {
    const std::string port = "--port=" + std::to_string(test::FreeUdpPort());
    for (const bool pipe : {true, false}) {
        test::EngineInstall install;
        const std::filesystem::path file = install.Dir() / "Saved" / "Net" / "server_identity.key";
        std::filesystem::create_directories(file.parent_path());
        const std::filesystem::path elsewhere = install.Dir() / "elsewhere.key";
        // The link's target holds a well-formed key, so the refusal can only come from the link
        // itself and not from bad content.
        test::WriteTestFile(elsewhere, std::string(64, 'a') + "\n");
        if (pipe) {
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        } else {
            std::filesystem::create_symlink(elsewhere, file);
        }
        // Opening a pipe for reading normally blocks until someone opens it for writing. The 30
        // second limit turns such a stall into a failed run instead of a hanging test.
        const test::ProcessResult r = install.Run({"--server", port, "--frames=1"}, {.timeoutMs = 30000});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Has(r.out, "[warning] [Network] Server identity " + file.string() +
                                   " is not a regular file (a link, pipe or device); using an ephemeral key this run"))
            << r.out;
        EXPECT_FALSE(Has(r.out, "Generated server identity"));
        // symlink_status looks at the link itself. The plain status would follow it and report the
        // regular file behind it.
        EXPECT_EQ(std::filesystem::symlink_status(file).type(),
                  pipe ? std::filesystem::file_type::fifo : std::filesystem::file_type::symlink);
        // Unchanged content shows that nothing was written through the link.
        EXPECT_EQ(test::ReadTestFile(elsewhere), std::string(64, 'a') + "\n");
    }

    ServerInstall server;
    const std::string path = (server.install.Dir() / "Saved" / "Net" / "server_identity.key").string();
    // Opened up only after ServerInstall has created the file and checked it as 0600, so the next
    // start finds a good key with too wide a mode.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const test::ProcessResult r = server.install.Run({"--server", port, "--frames=1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "[warning] [Network] Server identity " + path +
                               " was open to other users (mode 644); permissions tightened to 0600"))
        << r.out;
    // The same key as before means that the file was kept and only its mode changed.
    EXPECT_EQ(PublicKeyIn(r.out), server.key);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(EngineNetTest, BadServerKeyFailsStartUp) {
    test::EngineInstall install;
    // Every character is a valid hex digit, so the length, one short of 64, is the only thing
    // wrong.
    const std::string key(63, 'a');
    const test::ProcessResult r =
        install.Run({"--headless", "--connect=127.0.0.1:27015", "--server-key=" + key, "--frames=5"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.out, "--server-key must be 64 hex characters; got '" + key + "'")) << r.out;
    EXPECT_FALSE(Has(r.out, "Entering main loop"));

    // The port is valid here and the host is empty, so this reaches a different failure from the
    // port checks above.
    const test::ProcessResult noHost = install.Run({"--headless", "--connect=:7777", "--frames=5"});
    EXPECT_EQ(noHost.exitCode, 1);
    EXPECT_TRUE(Has(noHost.out, "Failed to start connecting to ':7777'")) << noHost.out;
}

TEST(EngineNetTest, KilledClientTimesOutAfterTenSeconds) {
    ServerInstall server;
    test::EngineInstall clientInstall;
    test::ProcessResult client;
    // The server ends once it has logged the disconnect (its frame limit
    // stays the bound).
    const test::ProcessResult host = RunServerDuring(
        server, {"--frames=1000"},
        [&] {
            // Signal 9 cannot be caught, so the client gets no chance to say goodbye and the
            // server can learn of the loss only from silence. It is sent once the client's own log
            // shows the connection. The client has no frame limit, as it is meant to be killed.
            test::ProcessOptions options;
            options.signal = 9;
            options.signalWhenFile = LogOf(clientInstall);
            options.signalWhenText = "Connected to server, assigned playerID=";
            client = clientInstall.Run({"--headless", "--connect=127.0.0.1:" + std::to_string(server.port),
                                        "--server-key=" + server.key},
                                       options);
        },
        LogOf(server.install), "Connection 1 (player 1) disconnected: Timed out");
    EXPECT_EQ(client.termSignal, 9);
    EXPECT_EQ(host.exitCode, 0);
    // 10 seconds is the default that --net-timeout falls back to, and this server is started
    // without that option.
    EXPECT_TRUE(Has(host.out, "Connection 1 (player 1) timed out after 10.0s of silence")) << host.out;
    EXPECT_TRUE(Has(host.out, "Connection 1 (player 1) disconnected: Timed out"));
}

}  // namespace
}  // namespace kavo::app
