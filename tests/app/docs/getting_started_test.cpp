// The getting-started page, followed as a reader would: its files are written
// from its code blocks, and its commands are run in order (running the
// project headless, cooking, packaging, running the package, serving it and
// joining it; only the plain windowed run is left out); each must succeed and
// print the log lines the page shows after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "tests/common/engine_process.h"
#include "tests/common/guide_text.h"
#include "tests/common/temp_dir.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPage = "docs/getting-started.md";
constexpr const char* kEngine = "build/release/bin/KavoEngine";

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The text with every `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The server's public key once its log names it ("" after the bound).
std::string WaitForServerKey(const fs::path& log) {
    const std::string marker = "Server public key: ";
    for (int i = 0; i < 1200; ++i) {
        const std::string text = ReadTestFile(log);
        const std::size_t at = text.find(marker);
        if (at != std::string::npos && text.size() >= at + marker.size() + 64) {
            return text.substr(at + marker.size(), 64);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
}

TEST(GettingStartedGuide, TheProjectIsWrittenRunCookedPackagedAndItsPackageRuns) {
    const std::vector<GuideCode> code = CodeOfPage(kPage, ReadTestFile(SourceDirectory() / kPage));
    TempDir work;
    TempDir data;
    EngineInstall install;

    // The files first: a block whose info string names a path.
    std::size_t files = 0;
    for (std::size_t i = 0; i < code.size();) {
        const std::vector<std::string> info = Words(code[i].block);
        if (info.size() != 2 || !Has(info[1], "/")) {
            ++i;
            continue;
        }
        std::string text;
        for (; i < code.size() && Words(code[i].block) == info; ++i) {
            text += code[i].text + "\n";
        }
        WriteTestFile(work.Path() / info[1], text);
        ++files;
    }
    ASSERT_GE(files, 3u) << "the page shows no project files";

    // Then the commands, in order, each checked against the log block after
    // it. The server runs beside the rest until the page is done; the join,
    // which the page opens in a window, runs headless until it has joined.
    const std::string port = std::to_string(FreeUdpPort());
    const fs::path stopServer = work.Path() / "stop-server";
    std::thread server;
    ProcessResult served;
    std::string serverKey;
    std::size_t ran = 0;
    ProcessResult last;
    std::string lastLine;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const GuideCode& c = code[i];
        if (c.block == "log" && !lastLine.empty()) {
            EXPECT_TRUE(Has(last.out, c.text)) << "after `" << lastLine << "` the page shows\n  " << c.text
                                               << "\nbut the run printed:\n" << last.out;
            continue;
        }
        if (c.block != "sh") {
            continue;
        }
        // The page's port and key stand for this run's.
        std::vector<std::string> words =
            Words(Replaced(Replaced(c.text, "27015", port), "<64 hex digits>", serverKey));
        if (words.empty() || (words[0] != kEngine && words[0].rfind("dist/", 0) != 0)) {
            continue;
        }
        lastLine.clear();
        const bool serves = std::find(words.begin(), words.end(), "--server") != words.end();
        const bool joins = Has(c.text, "--connect=");
        if (!serves && !joins && !Has(c.text, "--headless") && !Has(c.text, "--cook=") &&
            !Has(c.text, "--package=")) {
            continue;  // a window of its own
        }
        const fs::path program = words[0] == kEngine ? install.Exe() : work.Path() / words[0];
        words.erase(words.begin());
        const ProcessOptions options{.workingDir = work.Path(), .timeoutMs = 300000,
                                     .extraEnv = {"XDG_DATA_HOME=" + data.Str()}};
        if (serves) {
            if (server.joinable()) {
                ADD_FAILURE() << "the page starts two servers";
                continue;
            }
            ProcessOptions serverOptions = options;
            serverOptions.signalWhenFile = stopServer;
            serverOptions.signalWhenText = "stop";
            server = std::thread([&served, program, words, serverOptions] {
                served = RunProcess(program, words, serverOptions);
            });
            serverKey = WaitForServerKey(program.parent_path() / "Saved" / "Logs" / "Engine.log");
            EXPECT_EQ(serverKey.size(), 64u) << "the server never logged its key";
            ++ran;
            continue;
        }
        if (joins) {
            if (serverKey.empty()) {
                ADD_FAILURE() << "the page joins before it serves: " << c.text;
                continue;
            }
            words.push_back("--headless");
        }
        ProcessOptions runOptions = options;
        if (joins) {
            // The client stops (SIGTERM, a clean shutdown) once it has joined,
            // however long that takes on a loaded machine.
            runOptions.signalWhenFile = program.parent_path() / "Saved" / "Logs" / "Engine.log";
            runOptions.signalWhenText = "Connected to server, assigned playerID";
        }
        last = RunProcess(program, words, runOptions);
        EXPECT_EQ(last.exitCode, 0) << c.text << "\n" << last.out << last.err;
        lastLine = c.text;
        ++ran;
    }
    if (server.joinable()) {
        WriteTestFile(stopServer, "stop");
        server.join();
        EXPECT_EQ(served.exitCode, 0) << served.out << served.err;
        EXPECT_TRUE(Has(served.out, "Dedicated server listening on UDP " + port)) << served.out;
    }
    EXPECT_GE(ran, 6u) << "the page's headless steps were not found";
}

}  // namespace
}  // namespace kavo::test
