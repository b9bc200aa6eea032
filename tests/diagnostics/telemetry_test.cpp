#include "engine/diagnostics/telemetry.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <vector>

#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::diagnostics {
namespace {

std::vector<nlohmann::json> ReadLines(const std::string& path) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(test::ReadTestFile(path));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(TelemetryTest, FlushWritesOneSortedCompactLinePerEventAndAppends) {
    test::TempDir dir;
    const std::string path = TelemetryEventsPath(dir.Str());
    EXPECT_EQ(path, dir.Str() + "/Telemetry/events.ndjson");
    Telemetry telemetry;
    const std::int64_t before = NowSeconds();
    ASSERT_TRUE(telemetry.RecordHeartbeat(60, 3600));
    ASSERT_TRUE(telemetry.RecordEngineBoot("0.1.0", "Linux x64"));
    ASSERT_TRUE(telemetry.Flush(path));
    EXPECT_EQ(telemetry.GetBufferedCount(), 0);
    const std::int64_t after = NowSeconds();

    const std::string text = test::ReadTestFile(path);
    const std::string heartbeat =
        R"({"category":"engine","name":"engine.heartbeat","properties":{"frameCount":3600,"sessionSeconds":60},"timestamp":)";
    ASSERT_EQ(text.compare(0, heartbeat.size(), heartbeat), 0) << text;
    std::vector<nlohmann::json> lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_GE(lines[0]["timestamp"].get<std::int64_t>(), before);
    EXPECT_LE(lines[0]["timestamp"].get<std::int64_t>(), after);
    EXPECT_EQ(lines[1]["properties"], nlohmann::json({{"platform", "Linux x64"}, {"version", "0.1.0"}}));
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);

    ASSERT_TRUE(telemetry.RecordSaveCommit("named", "slot1"));
    ASSERT_TRUE(telemetry.Flush(path));
    lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 3u);  // the earlier lines are kept
    EXPECT_EQ(lines[2]["name"], "save.commit");
    EXPECT_EQ(lines[2]["properties"], nlohmann::json({{"kind", "named"}, {"name", "slot1"}}));
}

TEST(TelemetryTest, EmptyFlushTouchesNothing) {
    test::TempDir dir;
    Telemetry telemetry;
    EXPECT_TRUE(telemetry.Flush(dir / "Telemetry/events.ndjson"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "Telemetry"));
}

TEST(TelemetryTest, RingKeepsTheNewest1024) {
    test::TempDir dir;
    Telemetry telemetry;
    for (int i = 0; i < 1025; ++i) {
        ASSERT_TRUE(telemetry.Record("e" + std::to_string(i), "test", nlohmann::json::object()));
    }
    EXPECT_EQ(telemetry.GetBufferedCount(), 1024);
    ASSERT_TRUE(telemetry.Flush(dir / "events.ndjson"));
    const std::vector<nlohmann::json> lines = ReadLines(dir / "events.ndjson");
    ASSERT_EQ(lines.size(), 1024u);
    EXPECT_EQ(lines.front()["name"], "e1");
    EXPECT_EQ(lines.back()["name"], "e1024");
}

// Switching telemetry off withdraws consent for what was recorded before
// too: the buffered events go, nothing new is kept, and a flush writes
// nothing, not even the file.
TEST(TelemetryTest, DisablingDropsBufferedEventsAndFlushWritesNothing) {
    test::TempDir dir;
    Telemetry telemetry;
    ASSERT_TRUE(telemetry.Record("before", "test", nlohmann::json::object()));
    ASSERT_TRUE(telemetry.RecordEngineBoot("0.1.0", "Linux x64"));
    telemetry.SetEnabled(false);
    EXPECT_FALSE(telemetry.IsEnabled());
    EXPECT_EQ(telemetry.GetBufferedCount(), 0);
    EXPECT_FALSE(telemetry.Record("after", "test", nlohmann::json::object()));
    EXPECT_EQ(telemetry.GetBufferedCount(), 0);
    ASSERT_TRUE(telemetry.Flush(dir / "events.ndjson"));
    EXPECT_FALSE(std::filesystem::exists(dir / "events.ndjson"));

    // Switched on again, it records from then on only.
    telemetry.SetEnabled(true);
    ASSERT_TRUE(telemetry.Record("later", "test", nlohmann::json::object()));
    ASSERT_TRUE(telemetry.Flush(dir / "events.ndjson"));
    const std::vector<nlohmann::json> lines = ReadLines(dir / "events.ndjson");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["name"], "later");
}

TEST(TelemetryTest, UnopenableFileKeepsTheEvents) {
    test::LogCapture log;
    test::TempDir dir;
    std::filesystem::create_directories(dir.Path() / "events.ndjson");  // a directory in the way
    Telemetry telemetry;
    ASSERT_TRUE(telemetry.Record("a", "test", nlohmann::json::object()));
    ASSERT_TRUE(telemetry.Record("b", "test", nlohmann::json::object()));
    EXPECT_FALSE(telemetry.Flush(dir / "events.ndjson"));
    EXPECT_TRUE(log.Has("Telemetry::Flush: cannot open '" + dir / "events.ndjson" + "' for append"));
    EXPECT_EQ(telemetry.GetBufferedCount(), 2);
    // Put back in their order, so a later flush writes them oldest first.
    const std::string good = dir / "good.ndjson";
    ASSERT_TRUE(telemetry.Flush(good));
    const std::vector<nlohmann::json> lines = ReadLines(good);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["name"], "a");
}

TEST(TelemetryTest, ShortWriteKeepsTheEvents) {
    test::LogCapture log;
    test::TempDir dir;
    // A file-size limit just above what the file holds makes the append
    // stop part-way (EFBIG instead of the signal).
    const std::string path = dir / "events.ndjson";
    constexpr rlim_t kLimit = 64 * 1024;
    test::WriteTestFile(path, std::string(kLimit - 4, '\n'));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = kLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    Telemetry telemetry;
    ASSERT_TRUE(telemetry.Record("a", "test", nlohmann::json::object()));
    const bool flushed = telemetry.Flush(path).Ok();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(flushed);
    EXPECT_TRUE(log.Has("Telemetry::Flush: short write on '" + path + "'"));
    EXPECT_EQ(telemetry.GetBufferedCount(), 1);
}

// The file is only ever a regular file of its own: a link is not followed,
// a named pipe (with or without a reader) never blocks the flush, and a
// device is not written; each keeps the events and reports the open.
TEST(TelemetryTest, LinksPipesAndDevicesAreRefused) {
    test::TempDir dir;
    const std::string target = dir / "elsewhere.txt";
    test::WriteTestFile(target, "keep");
    const std::string link = dir / "link.ndjson";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string danglingLink = dir / "dangling.ndjson";
    ASSERT_EQ(::symlink((dir / "nothing").c_str(), danglingLink.c_str()), 0);
    const std::string pipe = dir / "pipe.ndjson";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string readPipe = dir / "read_pipe.ndjson";
    ASSERT_EQ(::mkfifo(readPipe.c_str(), 0600), 0);
    const int reader = ::open(readPipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    for (const std::string& path : {link, danglingLink, pipe, readPipe, std::string("/dev/null")}) {
        test::LogCapture log;
        Telemetry telemetry;
        ASSERT_TRUE(telemetry.Record("a", "test", nlohmann::json::object()));
        EXPECT_FALSE(telemetry.Flush(path)) << path;
        EXPECT_TRUE(log.Has("Telemetry::Flush: cannot open '" + path + "' for append")) << path;
        EXPECT_EQ(telemetry.GetBufferedCount(), 1) << path;
    }
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0);  // nothing went into the pipe
    ::close(reader);
    EXPECT_EQ(test::ReadTestFile(target), "keep");
    EXPECT_FALSE(std::filesystem::exists(dir / "nothing"));
}

TEST(TelemetryTest, SampleRatesFollowOnePerCategorySequence) {
    Telemetry telemetry;
    telemetry.SetSampleRate("never", 0.0f);
    telemetry.SetSampleRate("always", 1.0f);
    telemetry.SetSampleRate("half", 0.5f);
    EXPECT_FALSE(telemetry.Record("x", "never", nlohmann::json::object()));
    EXPECT_TRUE(telemetry.Record("x", "always", nlohmann::json::object()));
    EXPECT_TRUE(telemetry.Record("x", "other", nlohmann::json::object()));
    // From state 0 the generator's draws are the low 32 bits of
    // s = s * 1664525 + 1013904223, over 2^32.
    std::uint64_t state = 0;
    for (int i = 0; i < 20; ++i) {
        state = state * 1664525ull + 1013904223ull;
        const float u = static_cast<float>(static_cast<std::uint32_t>(state)) * 2.3283064e-10f;
        EXPECT_EQ(telemetry.Record("x", "half", nlohmann::json::object()), u < 0.5f) << i;
    }
    // The first draw (about 0.236) keeps the category's first event.
    Telemetry fresh;
    fresh.SetSampleRate("half", 0.5f);
    EXPECT_TRUE(fresh.Record("x", "half", nlohmann::json::object()));
}

TEST(TelemetryTest, TextThatIsNotUtf8IsReplacedInTheFile) {
    test::TempDir dir;
    Telemetry telemetry;
    ASSERT_TRUE(telemetry.Record("bad\xff", "manual", nlohmann::json::object()));
    ASSERT_TRUE(telemetry.Record("good", "manual", nlohmann::json::object()));
    ASSERT_TRUE(telemetry.Flush(dir / "events.ndjson"));
    const std::vector<nlohmann::json> lines = ReadLines(dir / "events.ndjson");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["name"], "bad\xEF\xBF\xBD");
    EXPECT_EQ(lines[1]["name"], "good");
}

// A flush cut short by a full disk (here a file-size limit: the kernel's
// short write, then EFBIG) keeps whole lines only: the file never holds half
// a line for the next append to glue onto, the result counts what landed,
// and the retry writes only the rest, so no event is written twice.
TEST(TelemetryTest, AShortWriteKeepsWholeLinesCountsThemAndTheRetryWritesOnlyTheRest) {
    test::TempDir dir;
    const std::string path = dir / "events.ndjson";
    test::WriteTestFile(path, "{\"earlier\":1}\n");
    Telemetry telemetry;
    constexpr int kEvents = 50;
    for (int i = 0; i < kEvents; ++i) {
        ASSERT_TRUE(telemetry.Record("event" + std::to_string(i), "test", {{"padding", std::string(40, 'x')}}));
    }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 2000;  // room for some lines and part of one more
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const TelemetryFlushResult cut = telemetry.Flush(path);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(cut.Ok());
    EXPECT_EQ(cut.failure, "file too large");
    EXPECT_GT(cut.written, 0);
    EXPECT_EQ(cut.written + cut.kept, kEvents);
    EXPECT_EQ(telemetry.GetBufferedCount(), cut.kept);
    const std::string text = test::ReadTestFile(path);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "no half line left";
    EXPECT_EQ(ReadLines(path).size(), 1u + static_cast<std::size_t>(cut.written));

    const TelemetryFlushResult retry = telemetry.Flush(path);
    EXPECT_TRUE(retry.Ok());
    EXPECT_EQ(retry.written, cut.kept);
    const std::vector<nlohmann::json> lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 1u + kEvents);
    for (int i = 0; i < kEvents; ++i) {
        EXPECT_EQ(lines[1 + i]["name"], "event" + std::to_string(i)) << "each event once, in order";
    }
}

// The events file is bounded: a flush that would take it past the limit
// first moves it to "<file>.1" (replacing the one before), so one Saved
// folder holds at most the current file and one previous.
TEST(TelemetryTest, TheEventsFileRotatesPastItsLimitKeepingOnePreviousFile) {
    test::TempDir dir;
    const std::string path = dir / "Telemetry/events.ndjson";
    const std::string line = "{\"old\":\"" + std::string(1000, 'o') + "\"}\n";
    std::string full;
    while (full.size() + line.size() <= Telemetry::kMaxEventsFileBytes) {
        full += line;
    }
    std::filesystem::create_directories(dir / "Telemetry");
    test::WriteTestFile(path + ".1", "oldest\n");
    test::WriteTestFile(path, full);
    Telemetry telemetry;
    ASSERT_TRUE(telemetry.Record("new", "test", {{"padding", std::string(2000, 'n')}}));
    ASSERT_TRUE(telemetry.Flush(path));
    EXPECT_EQ(test::ReadTestFile(path + ".1"), full);
    const std::vector<nlohmann::json> lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["name"], "new");
    EXPECT_FALSE(std::filesystem::exists(path + ".2"));
    // Under the limit the file just grows.
    ASSERT_TRUE(telemetry.Record("more", "test", nlohmann::json::object()));
    ASSERT_TRUE(telemetry.Flush(path));
    EXPECT_EQ(ReadLines(path).size(), 2u);
    EXPECT_EQ(test::ReadTestFile(path + ".1"), full);
}

// Events are the user's own: the file is 0600 in a folder made 0700.
TEST(TelemetryTest, TheEventsFileIsReadableByItsOwnerOnly) {
    test::TempDir dir;
    const std::string path = TelemetryEventsPath(dir.Str());
    const mode_t savedMask = ::umask(022);
    Telemetry telemetry;
    ASSERT_TRUE(telemetry.Record("a", "test", nlohmann::json::object()));
    const bool flushed = telemetry.Flush(path).Ok();
    ::umask(savedMask);
    ASSERT_TRUE(flushed);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat((dir / "Telemetry").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// Another process that holds the events file's lock (stopped mid-flush)
// costs a flush the bounded wait, not the process; nothing is lost.
TEST(TelemetryTest, ALockHeldElsewhereFailsTheFlushAfterTheWaitAndKeepsTheEvents) {
    test::TempDir dir;
    const std::string path = dir / "events.ndjson";
    test::WriteTestFile(path, "");
    const int held = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    Telemetry telemetry;
    ASSERT_TRUE(telemetry.Record("a", "test", nlohmann::json::object()));
    const TelemetryFlushResult result = telemetry.Flush(path);
    ::close(held);
    EXPECT_EQ(result.failure, "the file is locked by another process (waited 1.0 s)");
    EXPECT_EQ(result.kept, 1);
    EXPECT_EQ(telemetry.GetBufferedCount(), 1);
    ASSERT_TRUE(telemetry.Flush(path));
    EXPECT_EQ(ReadLines(path).size(), 1u);
}

}  // namespace
}  // namespace kavo::diagnostics
