/*
 * Runs the crash uploader, its drain and its console commands against real HTTP servers on the
 * loopback interface, with a temporary dump directory for each fixture test. A test writes dump
 * files, lets the uploader or a drain post them, then compares what the server received, what was
 * logged, which waits were asked for and which files are left. Direct UploadReport calls can take
 * a callback that records the waits instead of sleeping. Drains work on a thread of their own, so
 * a test waits for or stops a drain before it checks the outcome.
 */
#include "engine/diagnostics/crash_uploader.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/console/console_system.h"
#include "engine/diagnostics/crash_commands.h"
#include "engine/diagnostics/crash_drain.h"
#include "engine/diagnostics/crash_reporter.h"
#include "engine/diagnostics/crash_upload_items.h"
#include "engine/diagnostics/read_whole_file.h"
#include "tests/common/engine_process.h"
#include "tests/common/hostile_http_server.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"
#include "tests/diagnostics/crash_upload_server.h"

namespace kavo::core {
namespace {

namespace fs = std::filesystem;
using diagnostics::CrashReporter;
using test::CrashUploadServer;

// A dump directory of the test's own, made current for the uploader.
class CrashUploaderTest : public ::testing::Test {
protected:
    void SetUp() override { CrashReporter::SetDumpDirectory(Dir().string()); }
    // The directory is set through a static call and would outlast the test, so it is pointed away
    // from the temporary folder again.
    void TearDown() override { CrashReporter::SetDumpDirectory("Saved/Crashes"); }

    [[nodiscard]] fs::path Dir() const { return m_root.Path() / "Crashes"; }
    void Write(const std::string& name, const std::string& bytes) const { test::WriteTestFile(Dir() / name, bytes); }
    // The error code makes a missing directory read as an empty list instead of throwing. The
    // names are sorted because directory iteration has no fixed order, and the tests compare whole
    // lists.
    [[nodiscard]] std::vector<std::string> Files() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(Dir(), error)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Looks the report up through ListPending, so the uploader is given the same paths a drain
    // would get. An unknown name marks the test as failed but lets it run on with an empty report.
    [[nodiscard]] PendingCrashReport Report(const std::string& name) const {
        for (const PendingCrashReport& report : CrashUploader::ListPending()) {
            if (report.name == name) {
                return report;
            }
        }
        ADD_FAILURE() << "no pending report " << name;
        return {};
    }

    // Dumps live in a subfolder of this root, which leaves room beside it for link targets and
    // certificates that must not show up in Files().
    test::TempDir m_root;
};

std::vector<std::string> Messages(const test::LogCapture& log, const std::string& prefix) {
    std::vector<std::string> messages;
    for (const test::LogCapture::Line& line : log.Lines()) {
        // rfind with position 0 tries only the start of the message, which makes this a plain
        // "starts with" test.
        if (line.message.rfind(prefix, 0) == 0) {
            messages.push_back(line.message);
        }
    }
    return messages;
}

// The body cpp-httplib makes of the items, for the boundary of the request.
std::string ExpectedBody(const std::string& boundary, const std::vector<diagnostics::MultipartItem>& items) {
    std::string body;
    for (const diagnostics::MultipartItem& item : items) {
        // The boundary brings two dashes of its own, so each delimiter line starts with four. Two
        // more dashes after the last delimiter close the body.
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + item.name + "\"; filename=\"" + item.filename + "\"\r\n";
        body += "Content-Type: " + item.contentType + "\r\n\r\n";
        body += item.content + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

std::string BoundaryOf(const CrashUploadServer::Request& request) {
    std::smatch match;
    const std::string type = request.Header("content-type");
    const std::regex form("multipart/form-data; boundary=(--cpp-httplib-multipart-data-[0-9A-Za-z]{16})");
    // regex_match must cover the whole header value, so extra parameters or a boundary of another
    // length fail here. The captured group leaves out the "boundary=" part.
    if (!std::regex_match(type, match, form)) {
        ADD_FAILURE() << "content type " << type;
        return {};
    }
    return match[1].str();
}

TEST(CrashUploadItemsTest, DumpAlwaysAndMetadataOnlyWhenNotEmpty) {
    const auto one = diagnostics::BuildCrashUploadItems("crash_1", "DMP", "");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, "dump");
    EXPECT_EQ(one[0].content, "DMP");
    EXPECT_EQ(one[0].filename, "crash_1.dmp");
    EXPECT_EQ(one[0].contentType, "application/octet-stream");
    const auto two = diagnostics::BuildCrashUploadItems("crash_1", "DMP", "{}");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].name, "dump");
    EXPECT_EQ(two[1].name, "metadata");
    EXPECT_EQ(two[1].content, "{}");
    EXPECT_EQ(two[1].filename, "crash_1.json");
    EXPECT_EQ(two[1].contentType, "application/json");

    // A name planted in the folder cannot end the quoted file name or start
    // a header line: quotes and control bytes are written as "%XX".
    const auto planted = diagnostics::BuildCrashUploadItems("crash_q\"\r\nX-Injected: yes\r\n\x01\x7f\xc3\xa9", "D", "{}");
    // The quote becomes %22, CR %0D, LF %0A, and the bytes 0x01 and 0x7F become %01 and %7F.
    // Spaces, colons and the two UTF-8 bytes C3 A9 pass through unchanged, so ordinary non-ASCII
    // names stay as they are.
    EXPECT_EQ(planted[0].filename, "crash_q%22%0D%0AX-Injected: yes%0D%0A%01%7F\xc3\xa9.dmp");
    EXPECT_EQ(planted[1].filename, "crash_q%22%0D%0AX-Injected: yes%0D%0A%01%7F\xc3\xa9.json");
}

TEST(ReadWholeFileTest, OnlyTheBytesOfARegularFile) {
    test::TempDir dir;
    test::WriteTestFile(dir.Path() / "empty", "");
    // The explicit length of 5 keeps the NUL and the bytes behind it; taken as a C string, the
    // text would end after "a". The case shows that reading neither stops at a NUL nor translates
    // line ends.
    test::WriteTestFile(dir.Path() / "data", std::string("a\0b\r\n", 5));
    fs::create_symlink(dir.Path() / "data", dir.Path() / "link");
    fs::create_directory(dir.Path() / "folder");
    // Opening a pipe for reading normally blocks until a writer opens it, and nothing here ever
    // does. A reader that waited would hang this test rather than fail it.
    ASSERT_EQ(::mkfifo((dir.Path() / "pipe").c_str(), 0600), 0);
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {dir / "missing", ""},
        {dir / "empty", ""},
        {dir / "data", std::string("a\0b\r\n", 5)},
        {dir / "link", ""},    // a link is not followed
        {dir / "folder", ""},
        {dir / "pipe", ""},    // refused without waiting for a writer
    };
    // A missing, refused and truly empty file all read as the empty string, so a caller of
    // ReadWholeFile cannot tell them apart by the result.
    for (const auto& [path, bytes] : cases) {
        EXPECT_EQ(diagnostics::ReadWholeFile(path), bytes) << path;
    }
}

TEST_F(CrashUploaderTest, ListShowsRegularDumpsInNameOrderWithTheirSiblings) {
    test::LogCapture log;
    // A directory that does not exist gets the same reply as an empty one, and the stray argument
    // in the second call is ignored.
    EXPECT_EQ(diagnostics::RunCrashListCommand({}), "crash.list: no pending reports") << "no directory yet";
    fs::create_directories(Dir());
    EXPECT_EQ(diagnostics::RunCrashListCommand({"extra"}), "crash.list: no pending reports");

    // "b" is written before "a", so the expected order has to come from sorting by name and not
    // from the order of creation.
    Write("crash_b.dmp", "B"), Write("crash_b.json", "{}"), Write("crash_b.log", "log");
    Write("crash_a.dmp", "A");
    Write("crash_c.dmp", "C"), Write("crash_c.log", "log");
    Write("crash_x.DMP", "not a report: the extension is case-sensitive");
    Write("orphan.json", "{}"), Write("orphan.log", "no dump, no report");
    // The name fits a dump, but a folder is no regular file and must be left out of the list.
    fs::create_directory(Dir() / "folder.dmp");
    // Links planted in the folder are neither reports nor siblings.
    test::WriteTestFile(m_root.Path() / "secret", "the engine can read this");
    fs::create_symlink(m_root.Path() / "secret", Dir() / "planted.dmp");
    // This link sits where crash_a's record would be. The listing must show crash_a without
    // [+json] and leave its jsonPath empty, or an upload could carry the target's content.
    fs::create_symlink(m_root.Path() / "secret", Dir() / "crash_a.json");

    EXPECT_EQ(diagnostics::RunCrashListCommand({}), "crash_a\ncrash_b [+json] [+log]\ncrash_c [+log]\n(3 total)");
    const std::vector<PendingCrashReport> reports = CrashUploader::ListPending();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[1].name, "crash_b");
    EXPECT_EQ(reports[1].dumpPath, (Dir() / "crash_b.dmp").string());
    EXPECT_EQ(reports[1].jsonPath, (Dir() / "crash_b.json").string());
    EXPECT_EQ(reports[1].logPath, (Dir() / "crash_b.log").string());
    EXPECT_EQ(reports[0].jsonPath, "");
    // Entries that are passed over leave no line in the log.
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(CrashUploaderTest, AcceptedReportsArePostedInOrderAndDeleted) {
    CrashUploadServer server({201});
    // Seven bytes with a NUL in the middle: the size in the log and the posted body both show
    // whether the dump is treated as binary data.
    const std::string dumpA("MDMP\0\x01\xff", 7);
    Write("crash_a.dmp", dumpA), Write("crash_a.json", R"({"exceptionType":"AccessViolation"})"),
        Write("crash_a.log", "log a");
    Write("crash_b.dmp", "second dump");  // no record, no log
    fs::create_symlink(m_root.Path() / "outside.dmp", Dir() / "planted.dmp");
    test::WriteTestFile(m_root.Path() / "outside.dmp", "never posted");

    test::LogCapture log;
    const std::string url = server.Url("/upload?token=1");
    const std::string shown = server.Url("/upload");  // the query stays out of replies and the log
    // The reply counts two reports, as the planted link is not listed, and the extra argument
    // plays no part.
    EXPECT_EQ(diagnostics::RunCrashDrainCommand({url, "ignored"}),
              "crash.drain: uploading 2 report(s) to " + shown + " in the background");
    // The uploads run on the drain's thread. Requests, log lines and files are settled only once
    // this wait has returned.
    const std::optional<diagnostics::CrashDrain::Result> drained = diagnostics::WaitForCrashDrain();
    ASSERT_TRUE(drained.has_value());
    EXPECT_EQ(drained->posted, 2u);
    EXPECT_EQ(drained->kept, 0u);
    EXPECT_TRUE(log.Has("crash.drain: posted 2 report(s) to " + shown));
    EXPECT_FALSE(log.Contains("token=1"));

    const std::vector<CrashUploadServer::Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].requestLine, "POST /upload?token=1 HTTP/1.1");
    const std::string first = BoundaryOf(requests[0]);
    const std::string second = BoundaryOf(requests[1]);
    EXPECT_NE(first, second) << "a fresh boundary for every request";
    // The body is rebuilt with the boundary the request itself announced, because that part is
    // random and the rest must match byte for byte. crash_a.log is not among the items: logs are
    // not posted.
    EXPECT_EQ(requests[0].body,
              ExpectedBody(first, diagnostics::BuildCrashUploadItems(
                                      "crash_a", dumpA, R"({"exceptionType":"AccessViolation"})")));
    EXPECT_EQ(requests[1].body, ExpectedBody(second, diagnostics::BuildCrashUploadItems("crash_b", "second dump", "")));

    // The counts are plain byte sizes: 7 for the dump above and 35 for the JSON record, and 0
    // metadata bytes when a report has no record.
    EXPECT_EQ(Messages(log, "CrashUploader"),
              (std::vector<std::string>{"CrashUploader: posted crash_a (7 bytes dump + 35 bytes metadata) -> 201",
                                        "CrashUploader: posted crash_b (11 bytes dump + 0 bytes metadata) -> 201"}));
    EXPECT_TRUE(log.Has("Drained 2 crash report(s)"));
    // An accepted report takes its record and log with it, even though the log was not sent. The
    // planted link remains, since it was never a report.
    EXPECT_EQ(Files(), std::vector<std::string>{"planted.dmp"});
    EXPECT_EQ(test::ReadTestFile(m_root.Path() / "outside.dmp"), "never posted");
}

TEST_F(CrashUploaderTest, ClientErrorEndsAtOnceOtherStatusesRetryWithGrowingWaits) {
    // "@" stands for the URL in the expected lines.
    const std::string returned = "CrashUploader: POST to @ returned HTTP ";
    const std::string retry = "CrashUploader: attempt ";
    struct Case {
        std::vector<int> statuses;
        bool accepted;
        // One wait lies between two attempts, so a case makes one request more than it has waits:
        // three waits mean four requests, and no waits mean a single one.
        std::vector<std::uint32_t> waits;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{404}, false, {}, {returned + "404"}},
        {{500},
         false,
         {1000, 2000, 4000},
         {returned + "500", retry + "1/4 failed, retry in 1000ms", returned + "500",
          retry + "2/4 failed, retry in 2000ms", returned + "500", retry + "3/4 failed, retry in 4000ms",
          returned + "500"}},
        // A redirect is not followed, and is no success.
        {{302, 302, 302, 302},
         false,
         {1000, 2000, 4000},
         {returned + "302", retry + "1/4 failed, retry in 1000ms", returned + "302",
          retry + "2/4 failed, retry in 2000ms", returned + "302", retry + "3/4 failed, retry in 4000ms",
          returned + "302"}},
        {{503, 502, 204},
         true,
         {1000, 2000},
         {returned + "503", retry + "1/4 failed, retry in 1000ms", returned + "502",
          retry + "2/4 failed, retry in 2000ms", "CrashUploader: posted crash_a (4 bytes dump + 2 bytes metadata) -> 204"}},
    };
    // One report serves all the cases, also the one that is accepted. This works only because
    // UploadReport leaves the files alone; deleting them is the drain's part.
    Write("crash_a.dmp", "dump"), Write("crash_a.json", "{}");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statuses[0]);
        // A new server for each case starts its script and its record of requests from the
        // beginning.
        CrashUploadServer server(c.statuses);
        test::LogCapture log;
        std::vector<std::uint32_t> waits;
        // The token goes to the endpoint, never into the log.
        const std::string url = server.Url("/u?token=secret#part");
        // The callback stands in for the real sleeping, so seven seconds of waits per failing case
        // cost no time and can be compared exactly.
        EXPECT_EQ(CrashUploader::UploadReport(url, Report("crash_a"), [&](std::uint32_t ms) { waits.push_back(ms); }),
                  c.accepted);
        EXPECT_EQ(server.Requests().size(), c.waits.size() + 1);
        // The request line carries everything after the host and port, the query and the fragment
        // included, while the expected log lines show the URL cut off before the query.
        EXPECT_EQ(server.Requests()[0].requestLine, "POST /u?token=secret#part HTTP/1.1");
        EXPECT_EQ(waits, c.waits);
        std::vector<std::string> expected;
        for (std::string line : c.lines) {
            // The port is known only once the server is up, so the URL is filled in here and not
            // in the table. Lines without an "@" are compared as they stand.
            if (const std::size_t at = line.find('@'); at != std::string::npos) {
                line.replace(at, 1, server.Url("/u"));
            }
            expected.push_back(line);
        }
        EXPECT_EQ(Messages(log, "CrashUploader"), expected);
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"crash_a.dmp", "crash_a.json"})) << "UploadReport deletes nothing";
}

TEST_F(CrashUploaderTest, NoAnswerRetriesAndEveryFailureKeepsTheFiles) {
    // A port nobody listens on: four attempts, each a connection failure.
    const std::uint16_t closed = test::FreeTcpPort();
    Write("crash_a.dmp", "dump");
    test::LogCapture log;
    std::vector<std::uint32_t> waits;
    const std::string url = "http://127.0.0.1:" + std::to_string(closed) + "/upload";
    EXPECT_FALSE(CrashUploader::UploadReport(url, Report("crash_a"), [&](std::uint32_t ms) { waits.push_back(ms); }));
    EXPECT_EQ(waits, (std::vector<std::uint32_t>{1000, 2000, 4000}));
    // The prefix stops before the error number, so the test counts the failures without tying
    // itself to a code.
    const std::vector<std::string> lines = Messages(log, "CrashUploader: POST to " + url + " failed (error ");
    EXPECT_EQ(lines.size(), 4u);
    EXPECT_EQ(Files(), std::vector<std::string>{"crash_a.dmp"});
}

// A collector's answer is read only up to its bounds: endless headers or
// an endless body end the upload at once with a line naming the bound (no
// retries: a hostile answer would only come again), having taken little more
// than the bound, and the report stays for the next drain.
TEST_F(CrashUploaderTest, EndlessAnswersEndTheUploadAtTheirBound) {
    // The pieces are sized to hit one bound at a time. A padding line has 7 + 90 + 2 = 99 bytes,
    // so 100 of them make 9900, far below the 65536 allowed for the head. The single long header
    // never completes a second line, so there only the byte bound can end it. The declared
    // 10000000000 bytes do not fit in 32 bits and must end in the same way as a body of undeclared
    // length.
    const struct {
        const char* name;
        std::string head;
        std::string piece;
        const char* reason;
    } cases[] = {
        {"endless header lines", "HTTP/1.1 200 OK\r\n", "X-Pad: " + std::string(90, 'p') + "\r\n",
         "answer with more than 100 header lines"},
        {"one endless header line", "HTTP/1.1 200 OK\r\nX-Long: ", std::string(4096, 'l'),
         "answer head larger than 65536 bytes"},
        {"endless body", "HTTP/1.1 200 OK\r\n\r\n", std::string(4096, 'b'), "answer larger than 65536 bytes after its head"},
        {"huge declared body", "HTTP/1.1 200 OK\r\nContent-Length: 10000000000\r\n\r\n", std::string(4096, 'b'),
         "answer larger than 65536 bytes after its head"},
    };
    Write("crash_a.dmp", "dump");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::HostileHttpServer server(c.head, c.piece);
        test::LogCapture log;
        std::vector<std::uint32_t> waits;
        EXPECT_FALSE(CrashUploader::UploadReport(server.Url("/u"), Report("crash_a"),
                                                 [&](std::uint32_t ms) { waits.push_back(ms); }));
        // Unlike a 500 or a refused connection, an answer past its bound is not tried again: no
        // wait is asked for and the server sees one request.
        EXPECT_TRUE(waits.empty());
        EXPECT_EQ(server.Requests(), 1);
        EXPECT_TRUE(log.Has("CrashUploader: POST to " + server.Url("/u") + " failed: " + c.reason));
        // The limit is loose because the server also counts what only reached the socket buffers.
        // It still tells a bounded read from one that follows the endless answer.
        EXPECT_LT(server.BytesSent(), 32u * 1024 * 1024);
        EXPECT_EQ(Files(), std::vector<std::string>{"crash_a.dmp"});
    }
}

// CR, LF or NUL in the endpoint would end the request line early and send
// the rest as header lines: such an endpoint is refused before any request.
TEST_F(CrashUploaderTest, AnEndpointWithALineBreakIsRefused) {
    CrashUploadServer server({201});
    Write("crash_a.dmp", "dump");
    // The last tail needs its explicit length: without it the string would be empty and the URL a
    // valid one that gets posted.
    for (const std::string& tail : {std::string("\r\nX-Injected: 1"), std::string("\nX"), std::string("\0X", 2)}) {
        const std::string url = server.Url("/u") + tail;
        test::LogCapture log;
        EXPECT_FALSE(CrashUploader::UploadReport(url, Report("crash_a")));
        // A single line means that the refusal is neither tried again nor followed by a message
        // about a failed POST.
        EXPECT_EQ(log.Lines().size(), 1u);
        EXPECT_TRUE(log.Contains("CrashUploader: invalid endpoint URL: '"));
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(CrashUploaderTest, ReportsThatCannotBePostedStay) {
    CrashUploadServer server({201});
    Write("crash_a.dmp", "");  // an empty dump: never posted
    Write("crash_a.json", "{}");
    test::LogCapture log;
    const PendingCrashReport empty = Report("crash_a");
    // A copy with another path plays a dump that vanished between the listing and the upload;
    // ListPending itself would not return such a report.
    PendingCrashReport missing = empty;
    missing.dumpPath = (Dir() / "crash_gone.dmp").string();
    EXPECT_FALSE(CrashUploader::UploadReport(server.Url("/u"), empty));
    EXPECT_FALSE(CrashUploader::UploadReport(server.Url("/u"), missing));
    // This report's dump is empty too, yet only the endpoint is complained about below, so the URL
    // is checked before the dump is read.
    EXPECT_FALSE(CrashUploader::UploadReport("ftp://127.0.0.1/u", empty));
    // Compared before the drain starts, because the drain would add its own line about the empty
    // dump to the same log.
    EXPECT_EQ(Messages(log, "CrashUploader"),
              (std::vector<std::string>{"CrashUploader: dump missing/empty: " + empty.dumpPath,
                                        "CrashUploader: dump missing/empty: " + missing.dumpPath,
                                        "CrashUploader: invalid endpoint URL: 'ftp://127.0.0.1/u'"}));
    // The drain takes the report on, as a listing does not look at the dump's size, and then
    // counts it as kept.
    EXPECT_EQ(diagnostics::RunCrashDrainCommand({server.Url("/u")}),
              "crash.drain: uploading 1 report(s) to " + server.Url("/u") + " in the background");
    const std::optional<diagnostics::CrashDrain::Result> drained = diagnostics::WaitForCrashDrain();
    ASSERT_TRUE(drained.has_value());
    EXPECT_EQ(drained->posted, 0u);
    EXPECT_EQ(drained->kept, 1u);
    EXPECT_TRUE(log.Has("crash.drain: posted 0 report(s) to " + server.Url("/u")));
    EXPECT_TRUE(server.Requests().empty());
    // The line about drained reports appears only when at least one was accepted.
    EXPECT_FALSE(log.Contains("Drained"));
    EXPECT_EQ(Files(), (std::vector<std::string>{"crash_a.dmp", "crash_a.json"}));
}

TEST_F(CrashUploaderTest, DrainCountsOnlyAcceptedReports) {
    Write("crash_a.dmp", "a"), Write("crash_a.log", "a");
    Write("crash_b.dmp", "b"), Write("crash_b.json", "b");
    Write("crash_c.dmp", "c");
    test::LogCapture log;
    // With no upload function nothing is accepted and nothing deleted; the next call still finds
    // all three reports.
    EXPECT_EQ(CrashUploader::Drain({}), 0u);
    std::vector<std::string> offered;
    const std::uint32_t drained = CrashUploader::Drain([&](const PendingCrashReport& report) {
        offered.push_back(report.name);
        if (report.name == "crash_b") {
            // The exception must not leave Drain or end its loop: crash_c is still offered
            // afterwards, and crash_b keeps both of its files.
            throw std::runtime_error("upload failed");  // counts as a refusal
        }
        return report.name == "crash_a";
    });
    EXPECT_EQ(drained, 1u);
    EXPECT_EQ(offered, (std::vector<std::string>{"crash_a", "crash_b", "crash_c"}));
    EXPECT_TRUE(log.Has("Drained 1 crash report(s)"));
    // Only crash_a was accepted, so its dump and its log are gone. The returned count matches the
    // reports deleted, not the three offered.
    EXPECT_EQ(Files(), (std::vector<std::string>{"crash_b.dmp", "crash_b.json", "crash_c.dmp"}));
}

TEST_F(CrashUploaderTest, DrainCommandRepliesAndCutsItsReply) {
    EXPECT_EQ(diagnostics::RunCrashDrainCommand({}), "usage: crash.drain <http-url>");
    // Nothing is pending yet, so the command replies with the result itself and posts nothing to
    // this address.
    const std::string longUrl = "http://127.0.0.1:1/" + std::string(200, 'p');
    const std::string reply = diagnostics::RunCrashDrainCommand({longUrl});
    // The full reply would have 35 + 219 = 254 characters. Cut to 159, it keeps the 35 of the
    // text, the 19 up to the path's slash and 105 of the 200 letters.
    EXPECT_EQ(reply, ("crash.drain: posted 0 report(s) to " + longUrl).substr(0, 159));

    // What is no http(s) endpoint is refused before anything is offered,
    // and its secrets stay out of the reply.
    Write("crash_a.dmp", "dump");
    // Each pair holds the URL given and the form the reply may show. The scheme must be in lower
    // case and port 0 is refused; in the last pair both the user and password and the query are
    // dropped from the reply.
    const std::pair<std::string, std::string> refused[] = {
        {"ftp://127.0.0.1/u", "ftp://127.0.0.1/u"},
        {"notaurl", "notaurl"},
        {"HTTP://127.0.0.1/u", "HTTP://127.0.0.1/u"},
        {"http://127.0.0.1:0/u", "http://127.0.0.1:0/u"},
        {"http://user:pw@127.0.0.1/u?token=secret", "http://127.0.0.1/u"},
    };
    for (const auto& [url, shown] : refused) {
        EXPECT_EQ(diagnostics::RunCrashDrainCommand({url}),
                  "crash.drain: not a usable endpoint URL '" + shown + "'; usage: crash.drain http://host[:port]/path");
        // A refusal starts no drain, so there is no result to wait for, even though a report is
        // pending by now.
        EXPECT_FALSE(diagnostics::WaitForCrashDrain().has_value()) << url;
    }

    // One drain at a time.
    CrashUploadServer server({CrashUploadServer::kNeverAnswer});
    EXPECT_EQ(diagnostics::RunCrashDrainCommand({server.Url("/u")}),
              "crash.drain: uploading 1 report(s) to " + server.Url("/u") + " in the background");
    // The server holds the first request unanswered, so the first drain is certain to be running
    // still when this second one is asked for.
    EXPECT_EQ(diagnostics::RunCrashDrainCommand({server.Url("/u")}), "crash.drain: a drain is already running");
    // The drain has to end here, before the server and the temporary directory go away at the end
    // of the test.
    ASSERT_TRUE(diagnostics::StopCrashDrain().has_value());
    EXPECT_EQ(Files(), std::vector<std::string>{"crash_a.dmp"});

    CrashUploader::RegisterConsoleCommands();
    const auto& commands = ConsoleSystem::Get().GetCommands();
    ASSERT_EQ(commands.count("crash.list"), 1u);
    ASSERT_EQ(commands.count("crash.drain"), 1u);
    EXPECT_EQ(commands.at("crash.list").help, "List pending crash reports in the dump directory.");
    EXPECT_EQ(commands.at("crash.drain").help,
              "Upload every pending crash report to <endpoint> via HTTP POST (multipart). Successful uploads delete "
              "the report. Usage: crash.drain http://host[:port]/path");
    // Run through the console, the command gives the same usage reply as the direct call above,
    // which shows that the name is bound to it.
    EXPECT_EQ(ConsoleSystem::Get().Execute("crash.drain"), "usage: crash.drain <http-url>");
}

// The real waits between attempts, 1 + 2 + 4 seconds, pass on the drain's
// own thread: the command returns at once.
TEST_F(CrashUploaderTest, RetriesWaitOnTheDrainsThreadNotTheCallers) {
    CrashUploadServer server({500});
    Write("crash_a.dmp", "dump");
    // The steady clock cannot be set back or forward, so a change of the system time does not
    // disturb the measured spans.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(diagnostics::RunCrashDrainCommand({server.Url("/u")}),
              "crash.drain: uploading 1 report(s) to " + server.Url("/u") + " in the background");
    const auto replied = std::chrono::steady_clock::now();
    ASSERT_TRUE(diagnostics::WaitForCrashDrain().has_value());
    const auto end = std::chrono::steady_clock::now();
    // Even the first two waits add up to 3 seconds, so a reply within 2 cannot have sat through
    // the retries on the caller's thread.
    EXPECT_LT(std::chrono::duration<double>(replied - start).count(), 2.0);
    EXPECT_EQ(server.Requests().size(), 4u);
    // Four attempts have three waits between them, at least 1 + 2 + 4 = 7 seconds in all. This is
    // the test that spends the real time.
    EXPECT_GE(std::chrono::duration<double>(end - start).count(), 7.0);
}

// Against an endpoint that takes every request and never answers, a stop
// ends the drain within moments, the request in flight included, and every
// report stays for the next drain.
TEST_F(CrashUploaderTest, AStopEndsADrainAgainstAnEndpointThatNeverAnswers) {
    CrashUploadServer server({CrashUploadServer::kNeverAnswer});
    Write("crash_a.dmp", "dump a"), Write("crash_a.json", "{}");
    Write("crash_b.dmp", "dump b");
    test::LogCapture log;
    // The drain is declared after the server and so destroyed before it. It is built directly
    // here, so its result can be checked without the console command.
    diagnostics::CrashDrain drain(server.Url("/u"), CrashUploader::ListPending());
    // Waits up to 500 times 10 ms, five seconds, for the request to arrive. A stop that came
    // sooner could find nothing in flight and would not test the interruption.
    for (int i = 0; i < 500 && server.Requests().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(server.Requests().size(), 1u) << "the first request is in flight";
    const auto start = std::chrono::steady_clock::now();
    const diagnostics::CrashDrain::Result result = drain.Stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0) << "a guard against waiting out the read time-out";
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.posted, 0u);
    // Both count as kept: crash_a, whose request was cut short, and crash_b, which was not yet
    // sent.
    EXPECT_EQ(result.kept, 2u);
    EXPECT_EQ(server.Requests().size(), 1u) << "no attempt after the stop";
    EXPECT_EQ(Files(), (std::vector<std::string>{"crash_a.dmp", "crash_a.json", "crash_b.dmp"}));
    EXPECT_TRUE(log.Has("crash.drain: posted 0 report(s) to " + server.Url("/u") +
                        "; stopped, 2 report(s) kept for the next drain"));
    EXPECT_FALSE(log.Contains("retry in")) << "a stop is no failed attempt";
}

// The whole drain has a time bound: an endpoint that never answers cannot
// hold it for the read time-outs and waits of every report.
TEST_F(CrashUploaderTest, TheWholeDrainEndsAtItsTimeBound) {
    CrashUploadServer server({CrashUploadServer::kNeverAnswer});
    Write("crash_a.dmp", "dump a");
    Write("crash_b.dmp", "dump b");
    test::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    // The last argument is the time allowed for the whole drain, here one second for two reports.
    diagnostics::CrashDrain drain(server.Url("/u"), CrashUploader::ListPending(), std::chrono::seconds(1));
    const diagnostics::CrashDrain::Result result = drain.Wait();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The clock starts before the drain does, so less than one second would mean that it gave up
    // early. The upper limit leaves room for a slow machine but not for a drain that waits far
    // past its bound.
    EXPECT_GE(seconds, 1.0);
    EXPECT_LT(seconds, 6.0);
    // Running out of time and being stopped are told apart in the result, although the reports are
    // kept in both cases.
    EXPECT_TRUE(result.outOfTime);
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.kept, 2u);
    EXPECT_EQ(Files(), (std::vector<std::string>{"crash_a.dmp", "crash_b.dmp"}));
    EXPECT_TRUE(log.Has("crash.drain: posted 0 report(s) to " + server.Url("/u") +
                        "; out of its 1 s, 2 report(s) kept for the next drain"));
}

// A report whose file name was made to carry header lines is posted with
// the name escaped inside its quotes: the part gets no extra header.
TEST_F(CrashUploaderTest, APlantedFileNameAddsNoHeaderLine) {
    CrashUploadServer server({201});
    // Linux allows every byte but "/" and NUL in a file name, so quotes and line breaks can really
    // occur in the folder.
    const std::string name = "crash_q\"\r\nX-Injected: yes\r\n";
    Write(name + ".dmp", "dump");
    // The report is found under its raw name; the escaping happens only when the upload's parts
    // are built.
    ASSERT_TRUE(CrashUploader::UploadReport(server.Url("/u"), Report(name)));
    const std::vector<CrashUploadServer::Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& body = requests[0].body;
    EXPECT_NE(body.find("Content-Disposition: form-data; name=\"dump\"; filename=\"crash_q%22%0D%0AX-Injected: "
                        "yes%0D%0A.dmp\"\r\n"),
              std::string::npos)
        << body;
    // The words "X-Injected" do appear in the body, inside the quoted file name. What must not
    // appear is a line that starts with them.
    EXPECT_EQ(body.find("\r\nX-Injected"), std::string::npos) << body;
}

TEST_F(CrashUploaderTest, HttpsWithAnUntrustedCertificateFailsOnceAndKeepsTheReport) {
    // A self-signed certificate for 127.0.0.1: valid for the host, trusted
    // by nobody.
    const fs::path cert = m_root.Path() / "cert.pem";
    // The key is written without a passphrase (-nodes), so the server below can load it
    // unattended.
    const fs::path key = m_root.Path() / "key.pem";
    const test::ProcessResult made = test::RunProcess(
        "/usr/bin/openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(), "-out",
                             cert.string(), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    httplib::SSLServer server(cert.c_str(), key.c_str());
    ASSERT_TRUE(server.is_valid());
    // A plain int is enough because the handler's thread writes it and the test reads it only
    // after the server thread has been joined.
    int posts = 0;
    server.Post("/upload", [&posts](const httplib::Request&, httplib::Response& res) {
        ++posts;
        res.status = 201;
    });
    // Binding comes before the thread starts, so the port is known here and connections have a
    // socket to go to.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });
    // stop() acts on a running server. Without this wait an early stop could be lost and the join
    // would not return.
    while (!server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    Write("crash_a.dmp", "dump"), Write("crash_a.json", "{}");
    test::LogCapture log;
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/upload";
    std::vector<std::uint32_t> waits;
    // From the thread's start to its join only non-fatal checks may be used: an ASSERT would
    // return with the thread still joinable, and its destructor would end the whole test program.
    EXPECT_FALSE(CrashUploader::UploadReport(url, Report("crash_a"), [&](std::uint32_t ms) { waits.push_back(ms); }));
    server.stop();
    serving.join();
    // The TLS handshake fails before any HTTP is sent, so neither the dump nor its record reaches
    // the handler.
    EXPECT_EQ(posts, 0);
    EXPECT_TRUE(waits.empty()) << "a certificate does not change by asking again";
    const std::vector<std::string> lines = Messages(log, "CrashUploader");
    ASSERT_EQ(lines.size(), 1u);
    // The dots of the URL are escaped so that they match only dots. The error number may be any
    // digits, but the text after it must match to the end of the line.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("CrashUploader: POST to " + std::regex_replace(url, std::regex(R"re([.])re"), R"re(\.)re") +
                                                      R"re( failed \(error \d+\): server certificate not trusted)re")))
        << lines[0];
    EXPECT_EQ(Files(), (std::vector<std::string>{"crash_a.dmp", "crash_a.json"}));
}

}  // namespace
}  // namespace kavo::core
