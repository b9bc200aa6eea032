/*
 * Exercises the console from a typed line to its reply: splitting into words, the built-in
 * commands, the fallback to CVars, the history and handlers that throw. Each test registers what
 * it needs on its own console and compares the text Execute returns. CVars live in a registry
 * shared by the whole process, so a test that adds one must remove it again, or the expected
 * replies of other tests change.
 */
#include "engine/core/console/console_system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/console/cvar_registry.h"
#include "engine/core/console/typed_cvar.h"
#include "tests/common/log_capture.h"

namespace kavo::core {
namespace {

// Each test runs against its own console so registrations never leak; the
// CVar registry is the process-wide one, as the console uses it.
class ConsoleSystemTest : public ::testing::Test {
protected:
    ConsoleSystem console;
};

TEST_F(ConsoleSystemTest, BuiltinRepliesExactly) {
    // Created before the registration, whose log line is checked below.
    test::LogCapture capture;
    console.RegisterBuiltinCommands();
    EXPECT_EQ(console.GetCommandCount(), 12u);
    EXPECT_TRUE(capture.Has("Built-in console commands registered (12)"));

    struct Case {
        const char* line;
        const char* reply;
    };
    // Replies are compared whole. Echo puts one space after every word, so "a \t b" comes back as
    // "a b " and quotes are ordinary characters that group nothing. The reply of list_cvars relies
    // on an empty registry.
    const Case cases[] = {
        {"quit", "Shutting down..."},
        {"set", "Usage: set <name> <value>"},
        {"set only.name", "Usage: set <name> <value>"},
        {"set no.such 1", "CVar not found: no.such"},
        {"get", "Usage: get <name>"},
        {"get no.such", "CVar not found: no.such"},
        {"list_cvars", "No CVars registered"},
        {"stat.memory", "Frame allocator not initialized"},
        {"echo  a \t b", "a b "},
        {"echo", ""},
        {"echo \"quoted words\"", "\"quoted words\" "},
        {"clear", "[clear]"},
        {"stat.fps", "FPS display toggled (use View > Show FPS in editor)"},
        {"stat.physics", "Physics stats: active bodies=0, contacts=0, step=0.0ms"},
        {"exec", "Usage: exec <script.lua>"},
        {"exec scripts/boot.lua extra", "Not executed: the console runs no script files (scripts/boot.lua)"},
        {"spawn", "Usage: spawn <prefab_name>"},
        {"spawn Crate", "Not spawned: no prefab loader available to create Crate"},
        {"Help", "Unknown command: Help"},
        {"  nothing_here arg", "Unknown command: nothing_here"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(console.Execute(c.line), c.reply) << c.line;
    }
    EXPECT_TRUE(capture.Has("Quit requested via console"));
    EXPECT_TRUE(capture.Has("exec: would run script 'scripts/boot.lua'"));
    EXPECT_TRUE(capture.Has("spawn: would create prefab 'Crate'"));
}

TEST_F(ConsoleSystemTest, HelpListsEveryCommandOnce) {
    console.RegisterBuiltinCommands();
    console.RegisterCommand("extra", "Extra help", [](const ConsoleArgs&) { return std::string(); });
    const std::string reply = console.Execute("help");
    ASSERT_TRUE(reply.starts_with("Available commands:\n"));
    std::string expected = "Available commands:\n";
    // Rebuilds the reply from the command map, so help must list the commands in that map's order
    // and each one once.
    for (const auto& [name, command] : console.GetCommands()) {
        // The three escaped bytes are an em dash in UTF-8. The space after them also ends the
        // escape, which would otherwise swallow a following hex digit such as the E of "Exit".
        expected += "  " + name + " \xE2\x80\x94 " + command.help + "\n";
    }
    EXPECT_EQ(reply, expected);
    EXPECT_NE(reply.find("  quit \xE2\x80\x94 Exit the application\n"), std::string::npos);
    EXPECT_NE(reply.find("  extra \xE2\x80\x94 Extra help\n"), std::string::npos);
}

TEST_F(ConsoleSystemTest, StatMemoryFormatsFrameAllocatorUsage) {
    ConsoleBuiltinServices services;
    // 1536 bytes are 1.5 KB and 16 MiB are 16384 KB; the share is about 0.009 percent, shown as
    // 0.0.
    services.frameMemory = [] { return std::optional<FrameMemoryUsage>(FrameMemoryUsage{1536, 16u * 1024 * 1024}); };
    console.RegisterBuiltinCommands(services);
    EXPECT_EQ(console.Execute("stat.memory"), "Frame Allocator: 1.5 / 16384 KB (0.0%)");

    services.frameMemory = [] { return std::optional<FrameMemoryUsage>(FrameMemoryUsage{512, 1024}); };
    // Registering the built-ins again replaces the handler, so the next reply comes from the new
    // service.
    console.RegisterBuiltinCommands(services);
    EXPECT_EQ(console.Execute("stat.memory"), "Frame Allocator: 0.5 / 1 KB (50.0%)");

    // A capacity of zero must give 0.0 percent and not a division by zero.
    services.frameMemory = [] { return std::optional<FrameMemoryUsage>(FrameMemoryUsage{0, 0}); };
    console.RegisterBuiltinCommands(services);
    EXPECT_EQ(console.Execute("stat.memory"), "Frame Allocator: 0.0 / 0 KB (0.0%)");

    // A service that returns nothing gets the same reply as having no service at all.
    services.frameMemory = [] { return std::optional<FrameMemoryUsage>(); };
    console.RegisterBuiltinCommands(services);
    EXPECT_EQ(console.Execute("stat.memory"), "Frame allocator not initialized");
}

TEST_F(ConsoleSystemTest, LaterRegistrationReplacesHelpAndHandler) {
    console.RegisterBuiltinCommands();
    console.RegisterCommand("stat.fps", "Engine FPS", [](const ConsoleArgs&) { return std::string("fps=60"); });
    // Still 12: the name was taken, so its entry is replaced and none is added.
    EXPECT_EQ(console.GetCommandCount(), 12u);
    EXPECT_EQ(console.Execute("stat.fps"), "fps=60");
    EXPECT_EQ(console.GetCommands().at("stat.fps").help, "Engine FPS");
    EXPECT_NE(console.Execute("help").find("  stat.fps \xE2\x80\x94 Engine FPS\n"), std::string::npos);
    // A replaced command counts as registered last.
    const auto& commands = console.GetCommands();
    EXPECT_GT(commands.at("stat.fps").registration, commands.at("spawn").registration);
    EXPECT_LT(commands.at("help").registration, commands.at("quit").registration);

    // The empty string is a valid name for registration, and names are case-sensitive.
    console.RegisterCommand("", "empty name", [](const ConsoleArgs&) { return std::string("e"); });
    EXPECT_TRUE(console.HasCommand(""));
    EXPECT_FALSE(console.HasCommand("STAT.FPS"));
}

TEST_F(ConsoleSystemTest, ArgumentsAreTheWordsAfterTheName) {
    ConsoleArgs seen;
    console.RegisterCommand("args", "", [&seen](const ConsoleArgs& args) {
        seen = args;
        return std::string("ok");
    });
    // Tab, carriage return, line feed, vertical tab and form feed all separate words, and runs of
    // them yield no empty arguments.
    EXPECT_EQ(console.Execute("\t args  one\ttwo\r\n\v\fthree  "), "ok");
    EXPECT_EQ(seen, (ConsoleArgs{"one", "two", "three"}));
    // The handler overwrites seen on every call, so an empty list here proves that no arguments
    // linger from the line before.
    EXPECT_EQ(console.Execute("args"), "ok");
    EXPECT_TRUE(seen.empty());
}

TEST_F(ConsoleSystemTest, BlankLinesReplyNothingAndHistoryKeepsLast256) {
    EXPECT_EQ(console.Execute(""), "");
    EXPECT_EQ(console.Execute("   \t "), "");
    EXPECT_TRUE(console.GetHistory().empty());

    for (int i = 0; i < 257; ++i) {
        (void)console.Execute(" line" + std::to_string(i) + " ");
    }
    ASSERT_EQ(console.GetHistory().size(), 256u);
    EXPECT_EQ(console.GetHistory().front(), " line1 ");  // kept exactly as given
    EXPECT_EQ(console.GetHistory().back(), " line256 ");
}

// A script or a paste may run lines of megabytes: the history keeps each
// cut, at a whole UTF-8 sequence, while the command still sees every word.
TEST_F(ConsoleSystemTest, HistoryKeepsLongLinesCutAtAWholeCharacter) {
    constexpr std::size_t kCap = ConsoleSystem::kMaxHistoryEntryBytes;
    std::size_t lastWord = 0;
    console.RegisterCommand("say", "", [&](const ConsoleArgs& args) {
        lastWord = args.empty() ? 0 : args.back().size();
        return std::string("ok");
    });
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    struct Case {
        std::string line;
        std::string kept;
    };
    const std::string head = "say ";
    // "say " takes 4 bytes, so kCap - 4 letters fill an entry exactly and one more is cut. In the
    // fourth case the euro sign starts at the last byte that fits and is dropped whole, leaving
    // kCap - 1 bytes; in the last it ends exactly at the cap and only the "d" goes.
    const std::vector<Case> cases = {
        {head + std::string(kCap - 4, 'a'), head + std::string(kCap - 4, 'a')},
        {head + std::string(kCap - 3, 'a'), head + std::string(kCap - 4, 'a')},
        {head + std::string(16u << 20, 'b'), head + std::string(kCap - 4, 'b')},
        // The cut would fall after the euro sign's first byte: all of it goes.
        {head + std::string(kCap - 5, 'c') + euro + "d", head + std::string(kCap - 5, 'c')},
        {head + std::string(kCap - 7, 'c') + euro + "d", head + std::string(kCap - 7, 'c') + euro},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(console.Execute(c.line), "ok");
        EXPECT_EQ(lastWord, c.line.size() - head.size()) << "the command gets the whole line";
        EXPECT_EQ(console.GetHistory().back().size(), c.kept.size()) << c.line.size();
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print both long strings.
        EXPECT_TRUE(console.GetHistory().back() == c.kept) << c.line.size();
    }
}

TEST_F(ConsoleSystemTest, CVarFallbackAndBuiltinsReadAndSet) {
    IntCVar vsync(1);
    // The registry gets the address of a local variable, so it must be unregistered before this
    // test returns.
    CVarRegistry::Get().Register("r.vsync", &vsync);
    console.RegisterBuiltinCommands();
    struct Case {
        const char* line;
        const char* reply;
        int valueAfter;
    };
    // The cases run in order on one variable: each starts from the value the previous one left,
    // and a failed set must not change it. Words after the value are ignored.
    const Case cases[] = {
        {"r.vsync", "r.vsync = 1", 1},
        {"r.vsync 0 ignored", "r.vsync = 0", 0},
        {"r.vsync = 1", "Failed to set r.vsync", 0},  // the '=' is the value
        {"R.VSYNC 1", "Unknown command: R.VSYNC", 0},
        {"set r.vsync 1", "r.vsync = 1", 1},
        {"set r.vsync x", "Failed to set r.vsync", 1},
        {"get r.vsync", "r.vsync = 1", 1},
        {"list_cvars", "  r.vsync = 1\n", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(console.Execute(c.line), c.reply) << c.line;
        EXPECT_EQ(vsync.Value(), c.valueAfter) << c.line;
    }
    // A command shadows a CVar of the same name.
    console.RegisterCommand("r.vsync", "", [](const ConsoleArgs&) { return std::string("command"); });
    EXPECT_EQ(console.Execute("r.vsync 0"), "command");
    // Still 1 because the command took the line and the CVar never saw the 0.
    EXPECT_EQ(vsync.Value(), 1);
    CVarRegistry::Get().Unregister("r.vsync");
}

TEST_F(ConsoleSystemTest, ThrowingOrSelfReplacingHandlerDoesNotCrash) {
    test::LogCapture capture;
    console.RegisterCommand("boom", "", [](const ConsoleArgs& args) -> std::string {
        return std::to_string(std::stoi(args.at(0)));  // throws on bad input
    });
    EXPECT_EQ(console.Execute("boom 7"), "7");
    EXPECT_EQ(console.Execute("boom x"), "Command failed: boom (stoi)");
    EXPECT_TRUE(capture.Has("Console command 'boom' failed: stoi"));
    // Here args.at(0) throws, not stoi. Only the start is compared because the rest is the
    // standard library's own wording.
    EXPECT_TRUE(console.Execute("boom").starts_with("Command failed: boom"));

    // The handler replaces its own entry while it runs. Execute has to keep the running function
    // alive until it returns, so the first call still answers "first".
    console.RegisterCommand("morph", "", [this](const ConsoleArgs&) {
        console.RegisterCommand("morph", "", [](const ConsoleArgs&) { return std::string("second"); });
        return std::string("first");
    });
    EXPECT_EQ(console.Execute("morph"), "first");
    EXPECT_EQ(console.Execute("morph"), "second");

    // Calling an empty std::function throws, so a null handler needs its own treatment: an empty
    // reply and no failure text.
    console.RegisterCommand("empty", "", nullptr);
    EXPECT_EQ(console.Execute("empty"), "");
}

TEST_F(ConsoleSystemTest, ArbitraryBytesNeverCrash) {
    console.RegisterBuiltinCommands();
    // Deterministic pseudo-random lines drawn from bytes that matter to the
    // splitter and the built-ins (white space, quotes, NUL, high bytes).
    // Built by appending: g++ 12 at -O3 takes `std::string(...) + "..."` for
    // an out-of-bounds copy (-Warray-bounds, a known false positive).
    std::string alphabet(" \t\r\n\v\f\"'=;#[]%s%n\0\xff\xe2", 20);
    // Letters are drawn one at a time, so these words only make pieces of command names likelier.
    alphabet.append("echo set get help spawn");
    std::uint32_t state = 12345;
    for (int i = 0; i < 300; ++i) {
        std::string line;
        // Lengths run from 0 to 63; the start value 12345 gives 12345 % 64 = 57 for the first
        // line.
        const int length = static_cast<int>(state % 64);
        for (int j = 0; j < length; ++j) {
            // Unsigned arithmetic wraps at 2^32, which serves as the generator's modulus and makes
            // every run produce the same lines.
            state = state * 1664525u + 1013904223u;
            // The lowest bits of such a generator repeat after short periods, so they are shifted
            // out before the choice.
            line.push_back(alphabet[(state >> 8) % alphabet.size()]);
        }
        // An extra step between lines: without it a length of 0 would leave the state as it was
        // and every later line would be empty too.
        state = state * 1664525u + 1013904223u;
        (void)console.Execute(line);
    }
    std::string longEcho = "echo ";
    longEcho.append(100000, 'x');
    // 100000 letters plus the space that echo puts after each word.
    EXPECT_EQ(console.Execute(longEcho).size(), 100001u);
    EXPECT_LE(console.GetHistory().size(), ConsoleSystem::kMaxHistory);
}

}  // namespace
}  // namespace kavo::core
