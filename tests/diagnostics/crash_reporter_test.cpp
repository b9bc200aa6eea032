/*
 * Starts the crash helper in a child process for each way of dying and checks what it left on
 * disk: the .dmp, .json and .log must agree with one another and with the signal that ended the
 * child. RunHelper starts the child, OnlyReport picks up its files and ReadDump turns the minidump
 * into DumpFacts for comparison. Tests that call Install themselves go through RanInAChild first,
 * because signal handlers, dump directory and console commands belong to the whole process. The
 * last tests call the formatting functions directly, with no crash at all.
 */
#include "engine/diagnostics/crash_reporter.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/diagnostics/crash_record.h"
#include "engine/core/console/console_system.h"
#include "tests/common/child_run.h"
#include "tests/common/ci_requirement.h"
#include "tests/common/log_capture.h"
#include "tests/common/engine_process.h"
#include "tests/common/temp_dir.h"

namespace kavo::diagnostics {
namespace {

namespace fs = std::filesystem;

// The sanitizer runtime's own fatal-signal handlers are switched off, so
// the reporter's handler is the one that runs in the helper, and so are its
// alternate signal stacks: a thread has the stack the engine gave it, as in
// a build without the sanitizers.
const char* const kChildAsanOptions =
    "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:handle_sigill=0:use_sigaltstack=0";

// Without KAVO_BIN_DIR the helper is looked for in the current directory, so the tests then have
// to be started from the folder that holds it.
fs::path CrashHelper() {
    const char* dir = std::getenv("KAVO_BIN_DIR");
    return fs::path(dir != nullptr ? dir : ".") / "crash_helper";
}

test::ProcessResult RunHelper(const fs::path& dumpDir, const std::string& way, test::ProcessOptions options = {}) {
    options.extraEnv.push_back(kChildAsanOptions);
    // A limit of exactly 60000 ms is halved; other values stay as the caller set them, such as the
    // 20000 of the test that faults in the callback.
    if (options.timeoutMs == 60000) {
        options.timeoutMs = 30000;
    }
    // The ready file goes beside the dump directory, not into it, because OnlyReport accepts
    // exactly three files there. The helper writes it only for the way "wait"; for the others the
    // argument is unused.
    return test::RunProcess(CrashHelper(), {dumpDir.string(), way, (dumpDir.parent_path() / "ready").string()},
                            options);
}

// Text after the last newline becomes a line only if there is some, so "a\nb" and "a\nb\n" both
// give two lines. Whoever cares about the final newline has to check it separately.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// --- a reader of the minidump layout, enough to check what the dump says ---

struct Dump {
    // The whole file; the offsets used below count from its first byte.
    std::string bytes;

    // Reads a little-endian number of at most 8 bytes. Past the end it records a failure and
    // returns 0 instead of stopping, so callers carry on with zeros and need no check of their
    // own.
    [[nodiscard]] std::uint64_t Read(std::size_t offset, int size) const {
        std::uint64_t value = 0;
        if (offset + static_cast<std::size_t>(size) > bytes.size()) {
            ADD_FAILURE() << "read past the end of the dump at " << offset;
            return 0;
        }
        // Goes from the last byte to the first, so the last one ends up highest: the bytes 4d 44
        // 4d 50 ("MDMP") become 0x504d444d, the signature ReadDump expects.
        for (int i = size - 1; i >= 0; --i) {
            value = (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
        }
        return value;
    }
    [[nodiscard]] std::uint32_t U32(std::size_t offset) const { return static_cast<std::uint32_t>(Read(offset, 4)); }
    [[nodiscard]] std::uint64_t U64(std::size_t offset) const { return Read(offset, 8); }
    [[nodiscard]] std::uint16_t U16(std::size_t offset) const { return static_cast<std::uint16_t>(Read(offset, 2)); }

    /// Stream type -> (size, offset).
    [[nodiscard]] std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> Streams() const {
        // The header holds the number of streams at 8 and the offset of their directory at 12.
        // Directory entries are 12 bytes: type, size, offset. If a type were listed twice, the
        // later entry would replace the earlier one.
        std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> streams;
        const std::uint32_t count = U32(8);
        const std::uint32_t directory = U32(12);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t entry = directory + 12 * i;
            streams[U32(entry)] = {U32(entry + 4), U32(entry + 8)};
        }
        return streams;
    }
    // The length counts bytes, not characters, and the text is stored in 16-bit units: "ab" has
    // length 4, with its units at rva + 4 and rva + 6. Only the low byte of a unit is kept, which
    // is enough for ASCII names.
    [[nodiscard]] std::string String(std::uint32_t rva) const {
        const std::uint32_t length = U32(rva);
        std::string text;
        // rva is widened before the addition, so a huge offset or length cannot wrap round in 32
        // bits and slip through the check.
        if (static_cast<std::size_t>(rva) + 4 + length > bytes.size()) {
            ADD_FAILURE() << "a string past the end of the dump at " << rva;
            return text;
        }
        for (std::uint32_t i = 0; i < length; i += 2) {
            text.push_back(static_cast<char>(U16(rva + 4 + i)));
        }
        return text;
    }
};

// What the tests compare with the .json and .log. The fields stay zero when ReadDump gives up
// early.
struct DumpFacts {
    std::uint32_t signal = 0;
    std::uint32_t threadId = 0;
    std::uint64_t exceptionAddress = 0;
    std::uint64_t rip = 0;
    std::uint64_t rsp = 0;
    std::uint64_t stackStart = 0;
    std::uint32_t stackSize = 0;
    std::set<std::string> modules;  // names of modules with a build id
};

// Checks the layout and returns what the crash streams say.
DumpFacts ReadDump(const fs::path& path) {
    Dump dump{test::ReadTestFile(path)};
    DumpFacts facts;
    EXPECT_EQ(dump.U32(0), 0x504d444du) << "signature";
    // Only the low 16 bits are the format's version; the upper half is left to the writer of the
    // dump and is masked off.
    EXPECT_EQ(dump.U32(4) & 0xFFFF, 0xa793u) << "version";
    const auto streams = dump.Streams();
    // In the order of the numbers: threads, modules, memory, exception and system, as they are
    // looked up below.
    for (std::uint32_t type : {3u, 4u, 5u, 6u, 7u}) {
        EXPECT_EQ(streams.count(type), 1u) << "stream " << type;
    }
    // Stops here because at() would throw for a missing stream and end the test without the
    // messages of the later checks.
    if (::testing::Test::HasFailure()) {
        return facts;
    }
    const std::uint32_t system = streams.at(7).second;
    EXPECT_EQ(dump.U16(system), 9u) << "AMD64";
    EXPECT_EQ(dump.U32(system + 20), 0x8201u) << "Linux";
    // rfind from position 0 can match only at the very start, so this is a test for a prefix.
    EXPECT_EQ(dump.String(dump.U32(system + 24)).rfind("Linux ", 0), 0u);

    // The stream begins with the thread id and 4 bytes of padding. The exception record follows at
    // 8 and takes 152 bytes, which puts the size and offset of the register context at 160 and
    // 164.
    const std::uint32_t exception = streams.at(6).second;
    facts.threadId = dump.U32(exception);
    facts.signal = dump.U32(exception + 8);
    facts.exceptionAddress = dump.U64(exception + 24);
    const std::uint32_t contextSize = dump.U32(exception + 160);
    const std::uint32_t context = dump.U32(exception + 164);
    EXPECT_EQ(contextSize, 1232u);
    // Masked, so that the writer may set further flags. The bits asked for must all be there,
    // because without them the rsp and rip read next would carry no meaning.
    EXPECT_EQ(dump.U32(context + 48) & 0x00100003u, 0x00100003u) << "AMD64 control and integer registers";
    facts.rsp = dump.U64(context + 152);
    facts.rip = dump.U64(context + 248);

    // The list holds the faulting thread alone. Its entry starts after the 4-byte count, hence the
    // "+ 4" in front of each field's offset within the entry.
    const std::uint32_t threads = streams.at(3).second;
    EXPECT_EQ(dump.U32(threads), 1u);
    EXPECT_EQ(dump.U32(threads + 4), facts.threadId);
    facts.stackStart = dump.U64(threads + 4 + 24);
    facts.stackSize = dump.U32(threads + 4 + 32);
    const std::uint32_t stackRva = dump.U32(threads + 4 + 36);
    EXPECT_EQ(dump.U32(threads + 4 + 44), context) << "the thread's context is the exception's";
    EXPECT_LE(static_cast<std::size_t>(stackRva) + facts.stackSize, dump.bytes.size());

    // The first memory range has to be that thread's stack, pointing at the same bytes of the file
    // as the thread entry does. More ranges may follow it.
    const std::uint32_t memory = streams.at(5).second;
    EXPECT_GE(dump.U32(memory), 1u);
    EXPECT_EQ(dump.U64(memory + 4), facts.stackStart) << "the stack is in the memory list";
    EXPECT_EQ(dump.U32(memory + 16), stackRva);

    const std::uint32_t modules = streams.at(4).second;
    const std::uint32_t count = dump.U32(modules);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Module entries are 108 bytes long and start after the 4-byte count, so the second one (i
        // = 1) is at modules + 112.
        const std::size_t module = modules + 4 + 108 * std::size_t{i};
        const std::uint32_t cvSize = dump.U32(module + 76);
        const std::uint32_t cv = dump.U32(module + 80);
        // The size test comes first, so the mark is read only when a record exists. It must be
        // longer than the 4-byte mark itself, otherwise no build id follows it.
        if (cvSize > 4 && dump.U32(cv) == 0x4270454cu) {
            facts.modules.insert(dump.String(dump.U32(module + 20)));
        }
    }
    return facts;
}

// Returns the first candidate that exists, or an empty string, which callers take as "no debugger
// here".
std::string LldbProgram() {
    for (const char* candidate : {"/usr/bin/lldb", "/usr/bin/lldb-14"}) {
        if (fs::exists(candidate)) {
            return candidate;
        }
    }
    return {};
}

// One row of the table: what the helper is told to do and what its report must then say. A null
// address means that it is not compared with a fixed value, as for the stack overflows, whose
// faulting address depends on where the stack ended.
struct Way {
    const char* way;
    int signal;             // the signal that ends the child
    int sendSignal;         // sent from outside once the helper waits (0: none)
    const char* type;       // exceptionType
    const char* address;    // the .log's address, or "rip" for the faulting instruction
    bool mainThread;
    const char* siteFrame;  // a frame of the crash site that a debugger shows
};

// The pair of way and type has to stay unique, since it is the key for the fingerprints; "wait"
// appears twice and only the type tells its rows apart. The null write hits element 4 of an int
// array at address 0, hence 4 * 4 = 0x10. A SIGFPE sent from outside is "Unknown (0x8)", while a
// real division fault is "DivideByZero", so the type cannot come from the signal number alone.
const Way kWays[] = {
    {"null-write", SIGSEGV, 0, "AccessViolation", "0x10", true, "WriteThroughNull"},
    {"divide", SIGFPE, 0, "DivideByZero", "rip", true, "DivideByZero"},
    {"recurse-main", SIGSEGV, 0, "StackOverflow", nullptr, true, "RecurseWithoutEnd"},
    {"recurse-worker", SIGSEGV, 0, "StackOverflow", nullptr, false, "RecurseWithoutEnd"},
    {"recurse-watchdog", SIGSEGV, 0, "StackOverflow", nullptr, false, "RecurseWithoutEnd"},
    {"abort", SIGABRT, 0, "Unknown (0x6)", "0x0", true, "main"},
    {"illegal", SIGILL, 0, "Unknown (0x4)", "rip", true, "ExecuteIllegalInstruction"},
    {"wait", SIGSEGV, SIGSEGV, "AccessViolation", "0x0", true, "main"},
    {"wait", SIGFPE, SIGFPE, "Unknown (0x8)", "0x0", true, "main"},
};

// The log and record are held as text, but the dump as a path, because both ReadDump and the
// debugger open the file. An empty stem means that OnlyReport did not find three files.
struct Report {
    std::string stem;
    std::string log;
    std::string json;
    fs::path dump;
};

// The one report the child left, its three files present.
Report OnlyReport(const fs::path& dir) {
    const std::vector<std::string> names = test::SortedFileNames(dir);
    Report report;
    if (names.size() != 3) {
        ADD_FAILURE() << "expected three files, found " << names.size();
        return report;
    }
    report.stem = fs::path(names[0]).stem().string();
    // The names come sorted, so the expected list has to be in alphabetical order of the
    // extensions.
    EXPECT_EQ(names, (std::vector<std::string>{report.stem + ".dmp", report.stem + ".json", report.stem + ".log"}));
    report.log = test::ReadTestFile(dir / (report.stem + ".log"));
    report.json = test::ReadTestFile(dir / (report.stem + ".json"));
    report.dump = dir / (report.stem + ".dmp");
    return report;
}

// Gives 0 when the member is not found, so callers check for a value other than 0 before they
// trust a comparison. The closing brace in the pattern requires the fingerprint to be the record's
// last member.
std::uint64_t Fingerprint(const std::string& json) {
    std::smatch match;
    if (!std::regex_search(json, match, std::regex(R"("stackFingerprint":(\d+)\})"))) {
        return 0;
    }
    return std::stoull(match[1].str());
}

TEST(CrashReporterTest, EachWayOfDyingLeavesTheThreeFilesAndEndsByItsSignal) {
    const std::string lldb = LldbProgram();
    std::map<std::string, std::uint64_t> fingerprints;
    for (const Way& way : kWays) {
        SCOPED_TRACE(std::string(way.way) + " " + way.type);
        test::TempDir root;
        const fs::path dir = root.Path() / "Crashes";
        test::ProcessOptions options;
        // The helper writes "ready" only after it has installed the reporter. A signal sent sooner
        // could meet the default action and leave no report.
        if (way.sendSignal != 0) {
            options.signal = way.sendSignal;
            options.signalWhenFile = root.Path() / "ready";
            options.signalWhenText = "ready";
        }
        const test::ProcessResult run = RunHelper(dir, way.way, options);
        // The child has to die by the signal itself. The helper returns 3 if it survives its way
        // of dying, which would show up here as well.
        EXPECT_EQ(run.termSignal, way.signal) << run.err;
        const Report report = OnlyReport(dir);
        // OnlyReport has already recorded the failure; the other rows are still worth running.
        if (report.stem.empty()) {
            continue;
        }
        EXPECT_TRUE(std::regex_match(report.stem, std::regex(R"(crash_\d{8}_\d{6})"))) << report.stem;
        // A report holds the user's memory: readable by its owner only.
        EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all);
        for (const char* part : {".dmp", ".json", ".log"}) {
            EXPECT_EQ(fs::status(dir / (report.stem + part)).permissions(),
                      fs::perms::owner_read | fs::perms::owner_write)
                << part;
        }

        // The record of machines, in its fixed member order, on one line.
        std::smatch json;
        // Types such as "Unknown (0x6)" contain parentheses, which are escaped to "Unknown
        // \(0x6\)". Left as they are, they would form a group of their own, fail to match the
        // literal text and shift the numbers of the captures read below.
        const std::string type = std::regex_replace(way.type, std::regex(R"re([()])re"), R"re(\$&)re");
        const std::regex record(R"re(\{"exceptionType":")re" + type + R"re(","message":"Unhandled exception: )re" +
                                type +
                                R"re(","callstack":"","logTail":"","exceptionAddress":"0x([0-9a-f]{16})","threadID":(\d+),)re"
                                R"re("osVersion":"","gpuName":"","engineVersion":"","totalRAM":(\d+),"availableRAM":(\d+),)re"
                                R"re("stackFingerprint":(\d+)\})re");
        // regex_match must cover the entire file, so an added member, a changed order or a newline
        // at the end fails here. It is an ASSERT because the captures are used right after it.
        ASSERT_TRUE(std::regex_match(report.json, json, record)) << report.json;
        const std::uint64_t address = std::stoull(json[1].str(), nullptr, 16);
        const std::uint64_t threadId = std::stoull(json[2].str());
        const std::uint64_t total = std::stoull(json[3].str());
        const std::uint64_t available = std::stoull(json[4].str());
        EXPECT_GT(total, 0u);
        EXPECT_LE(available, total);
        EXPECT_NE(Fingerprint(report.json), 0u);

        // The text for people: six lines that agree with the record.
        char addressText[32];
        // The log writes the address without leading zeros while the record pads it to 16 digits.
        // Going through the number makes them comparable: 0x0000000000000010 becomes 0x10.
        std::snprintf(addressText, sizeof addressText, "0x%llx", static_cast<unsigned long long>(address));
        const std::vector<std::string> expectedLog = {
            "=== KAVOENGINE CRASH REPORT ===",
            std::string("Exception: ") + way.type,
            std::string("Address:   ") + addressText,
            "Thread:    " + std::to_string(threadId),
            "RAM:       " + std::to_string(available / 1048576) + " MB available / " + std::to_string(total / 1048576) +
                " MB total",
            std::string(35, '='),
        };
        EXPECT_EQ(Lines(report.log), expectedLog);
        // Lines gives the same result with or without a final newline, so that is checked on its
        // own.
        EXPECT_EQ(report.log.back(), '\n');
        // The helper's main thread has the process id; a worker has its own.
        std::smatch pid;
        ASSERT_TRUE(std::regex_search(run.out, pid, std::regex(R"(pid (\d+))"))) << run.out;
        // Compares two truths, so a row for a worker fails if the report names the main thread,
        // just as a main-thread row fails if it names another.
        EXPECT_EQ(threadId == std::stoull(pid[1].str()), way.mainThread);

        // The dump: the faulting thread, its signal, its registers and stack.
        const DumpFacts facts = ReadDump(report.dump);
        EXPECT_EQ(facts.signal, static_cast<std::uint32_t>(way.signal));
        EXPECT_EQ(facts.threadId, threadId);
        EXPECT_EQ(facts.exceptionAddress, address);
        // For "rip" the reported address must be the instruction pointer saved in the dump. The
        // null check has to come first, since a std::string cannot be built from a null pointer.
        if (way.address != nullptr && std::string(way.address) == "rip") {
            EXPECT_EQ(address, facts.rip);
        } else if (way.address != nullptr) {
            EXPECT_EQ(addressText, std::string(way.address));
        }
        EXPECT_GT(facts.stackSize, 0u);
        // An upper bound only: the copy may begin below rsp, or above it by at most 128 + 4096 =
        // 4224 bytes.
        EXPECT_LE(facts.stackStart, facts.rsp + 128 + 4096) << "the stack copy starts near the stack pointer";
        EXPECT_EQ(facts.modules.count(fs::canonical(CrashHelper()).filename().string()), 1u)
            << "the program is in the module list with its build id";
        for (const std::string& module : facts.modules) {
            EXPECT_EQ(module.find('/'), std::string::npos) << "a module's folders are not the report's business";
        }
        // Kept under keys such as "divide/DivideByZero" for the comparisons after the loop.
        fingerprints[std::string(way.way) + "/" + way.type] = Fingerprint(report.json);

        if (!lldb.empty()) {
            // The dump names modules by file name only (no user's folders in
            // it): whoever reads it points the debugger at the build, which
            // it matches by name and build id.
            const std::string searchPaths = "settings set target.exec-search-paths " +
                                            fs::canonical(CrashHelper()).parent_path().string() +
                                            " /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu";
            // -O runs the search path setting before the core file is loaded; given with -o it
            // would come too late for finding the modules. The two -o commands then print the
            // threads and the backtrace that the checks search.
            const test::ProcessResult debugger = test::RunProcess(
                lldb, {"-b", "-O", searchPaths, "-c", report.dump.string(), "-o", "thread list", "-o", "bt"},
                test::ProcessOptions{});
            EXPECT_NE(debugger.out.find(std::string("stop reason = signal ")), std::string::npos) << debugger.out;
            // The backtrace must name the function at the crash site, which takes a usable stack
            // copy and registers as well as modules matched to the build.
            EXPECT_NE(debugger.out.find(way.siteFrame), std::string::npos) << debugger.out;
        }
    }
    // Different crash sites, different fingerprints; the overflows share
    // their site (the same function all the way down).
    EXPECT_NE(fingerprints["null-write/AccessViolation"], fingerprints["divide/DivideByZero"]);
    EXPECT_NE(fingerprints["null-write/AccessViolation"], fingerprints["illegal/Unknown (0x4)"]);
    // The main thread, the job worker and the watchdog reach the recursion through different
    // callers, yet the value has to be the same. It must therefore not depend on the frames
    // beneath the recursion.
    EXPECT_EQ(fingerprints["recurse-main/StackOverflow"], fingerprints["recurse-worker/StackOverflow"]);
    EXPECT_EQ(fingerprints["recurse-main/StackOverflow"], fingerprints["recurse-watchdog/StackOverflow"]);
}

// Uses two separate processes, since the system may load the program at a different address each
// time. A fingerprint made from raw addresses would then change from run to run.
TEST(CrashReporterTest, OneCrashSiteGivesOneFingerprintAcrossRuns) {
    std::uint64_t first = 0;
    for (int run = 0; run < 2; ++run) {
        test::TempDir root;
        const fs::path dir = root.Path() / "Crashes";
        (void)RunHelper(dir, "null-write");
        const std::uint64_t fingerprint = Fingerprint(OnlyReport(dir).json);
        // Checked before the comparison, because two unreadable records would both give 0 and look
        // equal.
        EXPECT_NE(fingerprint, 0u);
        if (run == 0) {
            first = fingerprint;
        } else {
            EXPECT_EQ(fingerprint, first) << "the same site under another address-space layout";
        }
    }
}

// The table test above opens every dump in lldb when it is installed; this
// one makes its absence visible (a failure in CI).
TEST(CrashReporterTest, DebuggerForTheDumpsIsInstalled) {
    if (LldbProgram().empty()) {
        KAVO_SKIP_UNLESS_CI("lldb is not installed: the dumps were not opened in a debugger");
    }
}

// Builds the name that the reporter gives a crash in that second, in local time: 09:30:05 on 14
// March 2025 gives "crash_20250314_093005". The planted files collide with the child's report only
// if both agree on this form.
std::string LocalStem(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "crash_%Y%m%d_%H%M%S", &local);
    return text;
}

TEST(CrashReporterTest, ACrashInTheSameSecondTakesTheNextFreeStem) {
    test::TempDir root;
    const fs::path dir = root.Path() / "Crashes";
    // Reports of other processes for every second the run may fall into:
    // the plain stem holds a log, "_2" a record.
    const std::time_t now = std::time(nullptr);
    std::map<fs::path, std::string> planted;
    // Covers 22 seconds, from one before now to 20 after, so a child that starts slowly still
    // crashes in a second whose names are taken.
    for (std::time_t t = now - 1; t <= now + 20; ++t) {
        // One file is enough to occupy a stem, whichever of the three extensions it has. With the
        // plain stem and "_2" each partly used, the first wholly free one is "_3".
        planted[dir / (LocalStem(t) + ".log")] = "earlier log " + std::to_string(t);
        planted[dir / (LocalStem(t) + "_2.json")] = "earlier record " + std::to_string(t);
    }
    for (const auto& [path, bytes] : planted) {
        test::WriteTestFile(path, bytes);
    }
    const test::ProcessResult run = RunHelper(dir, "null-write");
    EXPECT_EQ(run.termSignal, SIGSEGV);
    // The earlier reports must keep their exact bytes: not overwritten, not appended to.
    for (const auto& [path, bytes] : planted) {
        EXPECT_EQ(test::ReadTestFile(path), bytes) << path;
    }
    std::vector<std::string> fresh;
    for (const std::string& name : test::SortedFileNames(dir)) {
        // Whatever was not planted came from the child.
        if (planted.count(dir / name) == 0) {
            fresh.push_back(name);
        }
    }
    ASSERT_EQ(fresh.size(), 3u);
    const std::string stem = fs::path(fresh[0]).stem().string();
    EXPECT_TRUE(std::regex_match(stem, std::regex(R"(crash_\d{8}_\d{6}_3)"))) << stem;
    EXPECT_EQ(fresh, (std::vector<std::string>{stem + ".dmp", stem + ".json", stem + ".log"}));
}

// The outcome depends on timing, so the race is run three times.
TEST(CrashReporterTest, TwoThreadsFaultingTogetherLeaveOneWholeReport) {
    for (int run = 0; run < 3; ++run) {
        test::TempDir root;
        const fs::path dir = root.Path() / "Crashes";
        const test::ProcessResult result = RunHelper(dir, "two-threads");
        EXPECT_EQ(result.termSignal, SIGSEGV) << result.err;
        const Report report = OnlyReport(dir);
        EXPECT_EQ(Lines(report.log).size(), 6u);
        // The first closing brace has to be the last byte; a second record written behind or into
        // the first would put one earlier.
        EXPECT_EQ(report.json.find('}'), report.json.size() - 1);
    }
}

TEST(CrashReporterTest, AFaultInsideTheHandlerEndsTheProcess) {
    // The crash callback itself writes through a null pointer while the
    // report of an abort is being finished: no loop, no second report, the
    // process ends by the second fault.
    test::TempDir root;
    const fs::path dir = root.Path() / "Crashes";
    test::ProcessOptions options;
    // RunHelper leaves this value alone, so a handler that keeps faulting and returning is cut off
    // after 20 seconds.
    options.timeoutMs = 20000;
    const test::ProcessResult result = RunHelper(dir, "fault-in-callback", options);
    // The abort came first, but the process ends by the SIGSEGV of the callback, not by SIGABRT.
    EXPECT_EQ(result.termSignal, SIGSEGV) << result.err;
    const Report report = OnlyReport(dir);
    // The report still describes the first crash: signal 6, the abort.
    EXPECT_NE(report.json.find(R"re("exceptionType":"Unknown (0x6)")re"), std::string::npos);
}

// The reporter may create the last folder of its path but not the one above it. The helper ignores
// the result of Install and crashes all the same, so the signal must come through even when no
// report can be written.
TEST(CrashReporterTest, NoDirectoryParentMeansNoFilesAndStillTheSignal) {
    test::TempDir root;
    const fs::path dir = root.Path() / "missing" / "Crashes";
    const test::ProcessResult result = RunHelper(dir, "null-write");
    EXPECT_EQ(result.termSignal, SIGSEGV);
    EXPECT_FALSE(fs::exists(root.Path() / "missing"));
}

// Tests that install the reporter run in a child process: installing
// replaces the process's fatal-signal handlers, which the test program keeps
// for the sanitizer. In the parent this runs the calling test in a child,
// checks that it passed and returns true; in the child it returns false.
bool RanInAChild() {
    if (test::IsChildRun()) {
        return false;
    }
    test::TempDir folder;
    const test::ProcessResult child = test::RunCurrentTestInCopy(folder.Path());
    EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
    // The exit code alone is not enough: a run whose filter matches no test also ends with 0.
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
    return true;
}

TEST(CrashReporterTest, InstallOnceWarnsAboutPendingReportsAndRegistersTheCommands) {
    if (RanInAChild()) {
        return;
    }
    test::TempDir root;
    const std::string dir = (root.Path() / "Crashes").string();
    // Two stems with a dump, one of them with a log too. The expected count of 2 shows that
    // reports are counted by their .dmp files.
    test::WriteTestFile(root.Path() / "Crashes" / "crash_20250314_093005.dmp", "MDMP");
    test::WriteTestFile(root.Path() / "Crashes" / "crash_20250314_093006.dmp", "MDMP");
    test::WriteTestFile(root.Path() / "Crashes" / "crash_20250314_093006.log", "not counted");
    CrashReporter::SetDumpDirectory(dir);
    EXPECT_EQ(CrashReporter::GetDumpDirectory(), dir);
    // Begins only now, so that the list below holds nothing but the lines of Install, in their
    // exact order.
    test::LogCapture log;
    EXPECT_TRUE(CrashReporter::Install());
    std::vector<std::string> lines;
    for (const test::LogCapture::Line& line : log.Lines()) {
        lines.push_back(line.message);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Crash reporter installed (signals)",
                         "2 pending crash report(s) in " + dir + " \xE2\x80\x94 run crash.drain to upload"}));
    EXPECT_EQ(log.Lines()[1].level, core::LogLevel::Warning);
    EXPECT_TRUE(core::ConsoleSystem::Get().HasCommand("crash.list"));
    EXPECT_TRUE(core::ConsoleSystem::Get().HasCommand("crash.drain"));
    const std::size_t commands = core::ConsoleSystem::Get().GetCommandCount();
    log.Clear();
    // A second call succeeds but does nothing again: no further warning about the pending reports
    // and no command registered twice.
    EXPECT_TRUE(CrashReporter::Install());
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(core::ConsoleSystem::Get().GetCommandCount(), commands);
}

// A reporter that could write no report does not claim to be installed: the
// error line says why, the commands still serve the reports already there,
// and once the folder is fit a later Install takes.
TEST(CrashReporterTest, AReporterThatCouldWriteNothingSaysSoAndIsNotInstalled) {
    if (RanInAChild()) {
        return;
    }
    test::TempDir root;
    test::WriteTestFile(root.Path() / "Crashes", "a file where the folder should be");
    // With more than 4200 characters this is beyond the 4096 that Linux allows for a path.
    const std::string longPath = (root.Path() / std::string(200, 'd')).string() + "/" + std::string(4000, 'c');
    const std::pair<std::string, std::string> cases[] = {
        {(root.Path() / "Crashes").string(), "not a directory"},
        {(root.Path() / "missing" / "Crashes").string(), "No such file or directory"},
        {longPath, "the path is too long"},
    };
    // The refused calls run before the good one, so the test also shows that they do not stand in
    // its way.
    for (const auto& [dir, why] : cases) {
        SCOPED_TRACE(why);
        CrashReporter::SetDumpDirectory(dir);
        test::LogCapture log;
        EXPECT_FALSE(CrashReporter::Install());
        // The error must be the only line, without a claim to be installed beside it.
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].level, core::LogLevel::Error);
        EXPECT_EQ(log.Lines()[0].message, "Crash reporter not installed: cannot write crash reports to '" + dir + "': " + why);
        EXPECT_TRUE(core::ConsoleSystem::Get().HasCommand("crash.drain"));
    }
    EXPECT_FALSE(fs::exists(root.Path() / "missing"));

    // Once the plain file is out of the way, Install creates the folder itself, as its parent
    // exists.
    fs::remove(root.Path() / "Crashes");
    CrashReporter::SetDumpDirectory((root.Path() / "Crashes").string());
    test::LogCapture log;
    EXPECT_TRUE(CrashReporter::Install());
    EXPECT_TRUE(log.Has("Crash reporter installed (signals)"));
    EXPECT_TRUE(fs::is_directory(root.Path() / "Crashes"));
    EXPECT_TRUE(test::SortedFileNames(root.Path() / "Crashes").empty()) << "the write probe is gone";
}

TEST(CrashRecordTest, EscapeJsonStringByteByByte) {
    const std::pair<std::string, std::string> cases[] = {
        {"\t", "\\t"},
        {"\n", "\\n"},
        {"\r", "\\r"},
        {"\"", "\\\""},
        {"\\", "\\\\"},
        {std::string("\x01", 1), "\\u0001"},
        {std::string("\x1f", 1), "\\u001f"},
        {std::string("\0", 1), "\\u0000"},
        {"\x7f", "\x7f"},
        {"\xe9", "\xe9"},
        {"a/b c", "a/b c"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(EscapeJsonString(input), expected) << testing::PrintToString(input);
    }
}

// The values sit on edges. 16 MB plus 1048575 bytes still prints as 16, and one byte less than 3
// MB prints as 2, because the log rounds down while the record keeps the bytes. The tab in the
// type stays raw in the log and is escaped in the record.
TEST(CrashRecordTest, LogAndRecordOfAFilledInfo) {
    CrashInfo info;
    info.exceptionType = "Unknown (0xb\t)";
    info.message = "Unhandled exception: \"x\"";
    info.exceptionAddress = 0x7f00dead0010;
    info.threadID = 4242;
    info.engineVersion = std::string("v\x01", 2);
    info.totalRAM = 16ull * 1048576 + 1048575;
    info.availableRAM = 3ull * 1048576 - 1;
    // The largest 64-bit value; printed as a signed number it would come out as -1.
    info.stackFingerprint = 18446744073709551615ull;
    char buffer[2048];
    const std::size_t logLength = FormatCrashLog(info, buffer, sizeof buffer);
    // The text is taken by the returned length, not up to a terminating zero. The buffer is used
    // again for the record, so the log has to be compared before that.
    EXPECT_EQ(std::string(buffer, logLength),
              "=== KAVOENGINE CRASH REPORT ===\n"
              "Exception: Unknown (0xb\t)\n"
              "Address:   0x7f00dead0010\n"
              "Thread:    4242\n"
              "RAM:       2 MB available / 16 MB total\n"
              "===================================\n");
    const std::size_t jsonLength = FormatCrashJson(info, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, jsonLength),
              R"re({"exceptionType":"Unknown (0xb\t)","message":"Unhandled exception: \"x\"","callstack":"",)re"
              R"re("logTail":"","exceptionAddress":"0x00007f00dead0010","threadID":4242,"osVersion":"",)re"
              R"re("gpuName":"","engineVersion":"v\u0001","totalRAM":17825791,"availableRAM":3145727,)re"
              R"re("stackFingerprint":18446744073709551615})re");
    // Too small a buffer gives nothing rather than a cut record.
    EXPECT_EQ(FormatCrashJson(info, buffer, 40), 0u);
}

}  // namespace
}  // namespace kavo::diagnostics
