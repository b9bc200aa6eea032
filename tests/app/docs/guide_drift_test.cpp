// The guide cannot drift from the engine: every console command and
// command-line option the guide names is one the engine registers or reads,
// the command reference is the engine's own list, and every command and
// option the engine has is described somewhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/engine_process.h"
#include "tests/common/guide_text.h"
#include "tests/common/temp_dir.h"
#include "tests/common/xvfb_display.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kReferencePage = "docs/reference/console-commands.md";
constexpr const char* kOptionsPage = "docs/console.md";

// Every command with its help line, as `help` lists it in the fullest
// registry there is: Orlith Hold in a window (the game's commands and the
// renderer's, on a device with ray tracing and mesh shading).
std::map<std::string, std::string> RegisteredCommands() {
    EXPECT_TRUE(XvfbDisplay::Ensure());
    EngineInstall install;
    const ProcessResult run = install.Run(
        {"--project=projects/OrlithHold/OrlithHold.kavoproj", "--frames=2", "--exec=help"},
        {.workingDir = SourceDirectory(), .timeoutMs = 300000});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::map<std::string, std::string> commands;
    // The reply is logged on one line, its line breaks written as "\x0a".
    const std::string marker = "--exec: help -> Available commands:";
    const std::size_t start = run.out.find(marker);
    EXPECT_NE(start, std::string::npos) << run.out;
    if (start == std::string::npos) {
        return commands;
    }
    const std::size_t from = start + marker.size();
    const std::string reply = run.out.substr(from, run.out.find('\n', from) - from);
    const std::string lineBreak = "\\x0a  ";
    const std::string dash = " \xE2\x80\x94 ";
    for (std::size_t at = reply.find(lineBreak); at != std::string::npos;) {
        const std::size_t next = reply.find(lineBreak, at + lineBreak.size());
        const std::string line = reply.substr(at + lineBreak.size(),
                                              (next == std::string::npos ? reply.size() : next) - at - lineBreak.size());
        const std::size_t split = line.find(dash);
        if (split != std::string::npos) {
            std::string help = line.substr(split + dash.size());
            if (help.size() >= 4 && help.compare(help.size() - 4, 4, "\\x0a") == 0) {
                help.resize(help.size() - 4);
            }
            commands[line.substr(0, split)] = help;
        }
        at = next;
    }
    return commands;
}

// The reference page as the registry makes it.
std::string ReferenceText(const std::map<std::string, std::string>& commands) {
    std::string text =
        "# Console commands\n\n"
        "Every command the engine registers, with its one-line help, as `help` lists\n"
        "them in a window running Orlith Hold on a device with ray tracing and mesh\n"
        "shading (a headless engine has no renderer commands; a device without mesh\n"
        "shading lacks the meshlet ones). What the commands do is told by concern:\n"
        "[rendering](../rendering.md), [the game](../game.md), [content](../content.md),\n"
        "[operations](../operations.md), [the command line and console](../console.md).\n\n"
        "This page is generated: after adding or renaming a command, run\n"
        "`KAVO_UPDATE_DOCS=1 build/test/bin/app_tests --gtest_filter='GuideDrift.*'`\n"
        "(the guide's test fails while it differs from the engine).\n\n"
        "| command | help |\n|---|---|\n";
    for (const auto& [name, help] : commands) {
        std::string cell;
        for (const char c : help) {
            if (c == '|' || c == '`' || c == '*' || c == '_' || c == '<' || c == '>') {
                cell += '\\';
            }
            cell += c;
        }
        text += "| `" + name + "` | " + cell + " |\n";
    }
    return text;
}

std::set<std::string> Families(const std::map<std::string, std::string>& commands) {
    std::set<std::string> families;
    for (const auto& entry : commands) {
        const std::size_t dot = entry.first.find('.');
        if (dot != std::string::npos) {
            families.insert(entry.first.substr(0, dot));
        }
    }
    return families;
}

TEST(GuideDrift, CommandsTheGuideNamesAreRegisteredAndEveryCommandIsDescribed) {
    const std::map<std::string, std::string> commands = RegisteredCommands();
    ASSERT_GT(commands.size(), 100u) << "the registry was not read";
    const std::set<std::string> families = Families(commands);

    // The reference is the registry.
    const fs::path reference = SourceDirectory() / kReferencePage;
    const std::string expected = ReferenceText(commands);
    if (std::getenv("KAVO_UPDATE_DOCS") != nullptr) {
        WriteTestFile(reference, expected);
    }
    EXPECT_EQ(ReadTestFile(reference), expected)
        << kReferencePage << " differs from the engine's commands; regenerate it with KAVO_UPDATE_DOCS=1";

    // Every command a page names exists.
    std::set<std::string> described;
    for (const GuideCode& code : GuideCodeEverywhere()) {
        for (const std::string& name : CommandMentions(code, families)) {
            EXPECT_EQ(commands.count(name), 1u) << code.page << " names the console command `" << name
                                                << "`, which the engine does not register (in: " << code.text << ")";
        }
        if (code.page != kReferencePage && code.block.empty()) {
            std::istringstream words(code.text);
            std::string first;
            words >> first;
            described.insert(first);
        }
    }
    // Every command outside the renderer's settings is told of in a page
    // written for its reader (the renderer's are described by effect in
    // the rendering page and listed whole in the reference).
    for (const auto& [name, help] : commands) {
        if (name.rfind("r.", 0) != 0) {
            EXPECT_EQ(described.count(name), 1u) << "the console command `" << name << "` (" << help
                                                 << ") is not described in any page of docs/";
        }
    }
}

// The options the engine reads: the names its command-line reads pass, in
// every source that reads the command line. `strict` keeps only the reads
// themselves; otherwise every lower-case text literal of those files.
std::set<std::string> OptionsTheEngineReads(bool strict) {
    std::set<std::string> names;
    static const std::regex kRead(R"re(\b(HasFlag|GetValue|ranged|number)\("([a-z][a-z0-9-]*)")re");
    static const std::regex kLiteral(R"re("([a-z][a-z0-9-]*)")re");
    for (const char* top : {"engine", "projects"}) {
        for (const auto& entry : fs::recursive_directory_iterator(SourceDirectory() / top)) {
            if (entry.path().extension() != ".cpp") {
                continue;
            }
            const std::string source = ReadTestFile(entry.path());
            if (source.find("CommandLine") == std::string::npos) {
                continue;
            }
            const std::regex& pattern = strict ? kRead : kLiteral;
            for (std::sregex_iterator it(source.begin(), source.end(), pattern), end; it != end; ++it) {
                names.insert((*it)[strict ? 2 : 1].str());
            }
        }
    }
    return names;
}

TEST(GuideDrift, OptionsTheGuideNamesAreReadAndEveryOptionIsInTheOptionsPage) {
    const std::set<std::string> read = OptionsTheEngineReads(true);
    ASSERT_GT(read.size(), 30u) << "the sources were not found under " << SourceDirectory();
    const std::set<std::string> literals = OptionsTheEngineReads(false);
    // Other programs' options the guide shows in their own command lines.
    const std::set<std::string> foreign = {"test-dir", "output-on-failure", "gtest_filter", "benchmark_filter",
                                           "build", "target"};
    std::set<std::string> inOptionsPage;
    for (const GuideCode& code : GuideCodeEverywhere()) {
        for (const std::string& name : OptionMentions(code)) {
            if (foreign.count(name) != 0) {
                continue;
            }
            EXPECT_EQ(literals.count(name), 1u) << code.page << " names the option `--" << name
                                                << "`, which the engine does not read (in: " << code.text << ")";
            if (code.page == kOptionsPage) {
                inOptionsPage.insert(name);
            }
        }
    }
    for (const std::string& name : read) {
        EXPECT_EQ(inOptionsPage.count(name), 1u) << "the engine reads `--" << name << "`, which " << kOptionsPage
                                                 << " does not describe";
    }
}

}  // namespace
}  // namespace kavo::test
