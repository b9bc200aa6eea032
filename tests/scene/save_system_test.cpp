/*
 * Checks saving, loading, listing and deleting game saves, with the built-in binary format and
 * with backends plugged in. The fixture gives each test its own save folder, log and world; tests
 * write slot files directly, call the save system, then compare the file, the world's entity
 * count, the outcome and the log. Three rules recur: slot names never lead outside the folder, a
 * failed save keeps the previous file, and a file that fails its checks leaves the world as it
 * was. Checks that need lowered rights or a stop request run in a forked child.
 */
#include "engine/scene/save_system.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/ecs/world.h"
#include "engine/core/platform/platform_file.h"
#include "engine/core/stop_request.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::scene {
namespace {

namespace fs = std::filesystem;

// Gives two lowercase digits per byte, high half first. The loop variable is unsigned because a
// plain char may be negative, and shifting that would give an index outside the digits.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Copies by range rather than as a C string, so the many zero bytes in a save survive.
std::string Text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

void Populate(core::World& world, int count) {
    for (int i = 0; i < count; ++i) {
        (void)world.CreateEntity();
    }
}

std::vector<std::string> ListedNames(const std::vector<SaveListing>& saves) {
    std::vector<std::string> names;
    for (const SaveListing& s : saves) {
        names.push_back(s.name);
    }
    // Sorted so that a test does not depend on the order in which the folder is read.
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `check` in a child process and passes when it returns true there: for
// what changes the whole process (a stop request) or needs a user that file
// permissions bind (root ignores them), so the child drops to "nobody".
void ExpectInChild(const std::function<bool()>& check, bool unprivileged = false) {
    // The child works on a copy of the memory: whatever the check changes in fixtures, counters or
    // the log stays there, and only the exit code comes back. A check must therefore test those
    // things itself.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to change first, since a process that has given up root may no longer
        // change it. Exit code 2 marks a failed change of user, apart from 1 for a failed check. A
        // process that is not root already keeps its user. Leaving through _exit skips destructors
        // and exit handlers, which belong to the parent.
        if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(2);
        }
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code, so that is ruled out before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

class SaveSystemTest : public ::testing::Test {
protected:
    void SetUp() override { saves.SetSaveDirectory(Saves()); }

    std::string Saves() const { return dir / "Saved/SaveGames"; }
    // Builds the path by hand instead of asking SlotPath, so the tests do not rely on the code
    // they check.
    std::string SlotFile(const std::string& slot) const { return Saves() + "/" + slot + ".sav"; }
    std::string ReadSlot(const std::string& slot) const { return test::ReadTestFile(SlotFile(slot)); }
    void WriteSlot(const std::string& slot, const std::string& bytes) const {
        test::WriteTestFile(SlotFile(slot), bytes);
    }

    // Declared first and so destroyed last: the folder outlives the save system that uses it.
    test::TempDir dir;
    test::LogCapture log;
    SaveSystem saves;
    core::World world;
};

// The built-in layout, byte for byte: "OVAK" (KAVO little-endian), version 1,
// the name padded to 64, the timestamp, play time 0.0, 256 zero bytes, then the
// world block's magic, version and entity count.
TEST(SaveFileFormatTest, GoldenBytes) {
    // The name takes 5 of its 64 bytes, so 59 zero bytes follow, at two digits each. Numbers are
    // little-endian, which turns the timestamp 0x0102030405060708 into 08 07 down to 01.
    const std::string expected = "4f56414b01000000" + Hex("slot1") + std::string(2 * (64 - 5), '0') +
                                 "0807060504030201" + std::string(16, '0') + std::string(512, '0') + "4f56414b" +
                                 "01000000" + "03000000";
    const std::vector<std::uint8_t> bytes = SaveSystem::EncodeSaveFile("slot1", 0x0102030405060708, 3);
    // 8 bytes of magic and version, 64 of name, 8 of timestamp, 8 of play time, 256 of description
    // and 12 of world block make 356.
    ASSERT_EQ(bytes.size(), 356u);
    EXPECT_EQ(Hex(Text(bytes)), expected);
}

TEST(SaveFileFormatTest, HeaderMatchesSlotInfo) {
    const std::vector<std::uint8_t> bytes = SaveSystem::EncodeSaveFile("abc", -5, 0);
    SaveSlotInfo info;
    // The slot info starts after the 4-byte magic and 4-byte version. Copying it whole works only
    // while the struct's field order and padding match the file, so a changed field shows up here.
    std::memcpy(&info, bytes.data() + 8, sizeof info);
    EXPECT_STREQ(info.name, "abc");
    // A negative time shows that the field is signed and keeps its sign on the way through.
    EXPECT_EQ(info.timestamp, -5);
    EXPECT_EQ(info.playTime, 0.0);
    EXPECT_EQ(info.description[0], '\0');
}

TEST_F(SaveSystemTest, SaveAndLoadBuiltIn) {
    Populate(world, 3);
    // The clock is read on both sides of the save, so the stored time can be bounded without
    // knowing it. All three are compared in whole seconds, where equality is allowed because the
    // save usually falls within one second.
    const auto before = std::chrono::system_clock::now();
    ASSERT_TRUE(saves.Save(world, "slot1"));
    const auto after = std::chrono::system_clock::now();
    EXPECT_TRUE(log.Has("Game saved to slot 'slot1'"));

    const std::string file = ReadSlot("slot1");
    ASSERT_EQ(file.size(), 356u);
    EXPECT_EQ(Hex(file.substr(0, 8)), "4f56414b01000000");
    // The entity count is the last field: 344 bytes of header, then the world's magic and version,
    // put it at offset 352.
    EXPECT_EQ(Hex(file.substr(352)), "03000000");
    std::int64_t stamp = 0;
    // The timestamp lies at offset 72, after 8 bytes of magic and version and 64 of name.
    std::memcpy(&stamp, file.data() + 72, 8);
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    EXPECT_GE(stamp, duration_cast<seconds>(before.time_since_epoch()).count());
    EXPECT_LE(stamp, duration_cast<seconds>(after.time_since_epoch()).count());

    core::World other;
    Populate(other, 5);
    ASSERT_TRUE(saves.Load(other, "slot1"));
    // The built-in load adds to the world and does not empty it first: 5 entities plus the 3 saved
    // make 8.
    EXPECT_EQ(other.GetAliveCount(), 8u);
    EXPECT_TRUE(log.Has("Game loaded from slot 'slot1'"));
}

TEST_F(SaveSystemTest, LongSlotNameIsCutInTheHeaderOnly) {
    const std::string slot(70, 'n');
    ASSERT_TRUE(saves.Save(world, slot));
    const std::string file = ReadSlot(slot);  // the file name keeps all 70
    ASSERT_EQ(file.size(), 356u);
    // The 64-byte name field keeps 63 characters and a terminator, which lands at offset 8 + 63 =
    // 71.
    EXPECT_EQ(file.substr(8, 63), std::string(63, 'n'));
    EXPECT_EQ(file[71], '\0');
}

TEST_F(SaveSystemTest, SavingAgainReplacesTheFileAndLeavesNoTemporaries) {
    ASSERT_TRUE(saves.Save(world, "s"));
    Populate(world, 2);
    ASSERT_TRUE(saves.Save(world, "s"));
    // The first save held no entities and the second holds 2, so the count tells which one is on
    // disk.
    EXPECT_EQ(Hex(ReadSlot("s").substr(352)), "02000000");
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(Saves())) {
        files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{"s.sav"});
}

TEST_F(SaveSystemTest, SlotPaths) {
    EXPECT_EQ(saves.SlotPath("a"), Saves() + "/a.sav");
    // A trailing slash is not doubled when the file name is joined on.
    saves.SetSaveDirectory(Saves() + "/");
    EXPECT_EQ(saves.SlotPath("a"), Saves() + "/a.sav");
    // A backslash is an ordinary file-name character here, not a separator.
    // The folder is made, so it goes inside the test's own folder.
    saves.SetSaveDirectory(Saves() + "/dir\\");
    EXPECT_EQ(saves.SlotPath("a"), Saves() + "/dir\\/a.sav");
    SaveSystem empty;
    // With no directory set, the path is the bare file name, with no leading slash that would
    // point at the root.
    EXPECT_EQ(empty.SlotPath("a"), "a.sav");
}

TEST_F(SaveSystemTest, SaveWithoutDirectoryFailsBeforeTheBackend) {
    SaveSystem unset;
    bool called = false;
    // The assignment is also the return value, so the backend would report success if it ran; the
    // failure can then come only from the missing directory.
    unset.SetBackends([&](core::World&, const std::string&) { return called = true; }, {});
    EXPECT_FALSE(unset.Save(world, "s"));
    EXPECT_FALSE(called);
    EXPECT_TRUE(log.Has("Save directory not set"));
}

TEST_F(SaveSystemTest, FailedWriteIsReported) {
    test::WriteTestFile(dir.Path() / "file", "x");
    saves.SetSaveDirectory(dir / "file");  // a regular file cannot hold saves
    EXPECT_FALSE(saves.Save(world, "s"));
    EXPECT_TRUE(log.Has("Failed to write save file '" + (dir / "file") + "/s.sav'"));
}

// No operation may reach outside the save directory.
TEST_F(SaveSystemTest, RefusesSlotNamesThatAreNotPlainFileNames) {
    // Lies one folder above the saves, exactly where \"../victim\" would lead once \".sav\" is
    // added. It is a valid save of 4 entities, so a load that reached it would change the world's
    // count.
    const std::string victim = dir / "Saved/victim.sav";
    const std::vector<std::uint8_t> valid = SaveSystem::EncodeSaveFile("victim", 0, 4);
    test::WriteTestFile(victim, Text(valid));
    int backendCalls = 0;
    const auto backend = [&](core::World&, const std::string&) { return ++backendCalls > 0; };

    // Covers parent folders, an absolute path, both kinds of separator, the empty name, and two
    // dots even inside a name. The last name is built with its length, as the zero byte would
    // otherwise end it after \"a\".
    const std::string cases[] = {"../victim", "..", "", "a/b", "/tmp/x", "a\\b", "x..y", std::string("a\0b", 3)};
    for (const std::string& slot : cases) {
        SCOPED_TRACE(slot);
        // The name check has to come before the choice between backend and built-in format, so
        // each name is tried both ways.
        for (const bool withBackends : {false, true}) {
            saves.SetBackends(withBackends ? SaveBackend(backend) : SaveBackend(),
                              withBackends ? SaveBackend(backend) : SaveBackend());
            log.Clear();
            EXPECT_FALSE(saves.Save(world, slot));
            EXPECT_FALSE(saves.Load(world, slot));
            EXPECT_FALSE(saves.DeleteSave(slot));
            // One line for each of the three operations; a refusal is never silent and never
            // logged twice.
            EXPECT_EQ(log.Lines().size(), 3u);
            EXPECT_TRUE(log.Has("Invalid save slot name '" + slot + "'"));
        }
    }
    EXPECT_EQ(backendCalls, 0);
    EXPECT_EQ(world.GetAliveCount(), 0u);
    EXPECT_EQ(test::ReadTestFile(victim), Text(valid));
    EXPECT_FALSE(fs::exists(dir.Path() / "Saved" / "b.sav"));
    // Refusing \"a/b\" must also come before any folder is made for it.
    EXPECT_FALSE(fs::exists(dir.Path() / "Saved" / "SaveGames" / "a"));
}

TEST_F(SaveSystemTest, MissingOrCorruptBuiltInSavesLeaveTheWorld) {
    // The world block begins at offset 344, so cutting there leaves a complete header with nothing
    // after it.
    const std::string header = Text(SaveSystem::EncodeSaveFile("s", 0, 7)).substr(0, 344);
    std::string badVersion = Text(SaveSystem::EncodeSaveFile("s", 0, 7));
    // Byte 4 is the low byte of the file's version, and byte 0 belongs to the file's magic.
    badVersion[4] = 2;
    std::string badMagic = Text(SaveSystem::EncodeSaveFile("s", 0, 7));
    badMagic[0] = 'X';
    std::string badWorldMagic = Text(SaveSystem::EncodeSaveFile("s", 0, 7));
    // Byte 344 is the low byte of the world block's magic, which is why the expected message shows
    // 0x4b415611.
    badWorldMagic[344] = 0x11;
    // The largest 32-bit count. It must be refused from the number alone, before any entity is
    // created.
    const std::string huge = Text(SaveSystem::EncodeSaveFile("s", 0, 0xFFFFFFFFu));
    const std::string path = SlotFile("s");

    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // Damage in the header gives one line, while damage in the world block gives its own reason
    // and then the line naming the slot. In the file that is cut after the header, the absent
    // magic reads as 0.
    const Case cases[] = {
        {"empty", "", {"Invalid save file format in '" + path + "'"}},
        {"wrong magic", badMagic, {"Invalid save file format in '" + path + "'"}},
        {"version 2", badVersion, {"Invalid save file format in '" + path + "'"}},
        {"header only", header, {"Invalid scene file magic: 0x0", "Failed to deserialize world from save 's'"}},
        {"wrong world magic",
         badWorldMagic,
         {"Invalid scene file magic: 0x4b415611", "Failed to deserialize world from save 's'"}},
        {"huge count",
         huge,
         {"Save world block holds 4294967295 entities, more than the 4194304 a load accepts",
          "Failed to deserialize world from save 's'"}},
    };
    // Two entities beforehand, so a load that cleared the world or added to it would both be seen.
    Populate(world, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSlot("s", c.bytes);
        log.Clear();
        const SaveOutcome loaded = saves.Load(world, "s");
        EXPECT_EQ(loaded.failure, SaveFailure::Damaged);
        EXPECT_EQ(loaded.Describe(), "the save is damaged");
        // The exact number of lines is checked before the loop indexes into the log.
        ASSERT_EQ(log.Lines().size(), c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(log.Lines()[i].message, c.lines[i]);
            EXPECT_EQ(log.Lines()[i].level, core::LogLevel::Error);
        }
        EXPECT_EQ(world.GetAliveCount(), 2u);
    }

    fs::remove(path);
    log.Clear();
    // A file that is not there has its own outcome, so a caller can tell it from a damaged one.
    EXPECT_EQ(saves.Load(world, "s").failure, SaveFailure::Missing);
    EXPECT_TRUE(log.Has("Save file not found: '" + path + "'"));
    EXPECT_EQ(world.GetAliveCount(), 2u);
}

// A slot file is the engine's own: a link (even to a valid save), a pipe or
// a device in its place is refused with a line, before any backend runs,
// and the world stays as it was.
TEST_F(SaveSystemTest, LinksAndPipesInPlaceOfASlotAreNotRead) {
    test::TempDir elsewhere;
    const std::string valid = Text(SaveSystem::EncodeSaveFile("s", 0, 7));
    test::WriteTestFile(elsewhere.Path() / "real.sav", valid);
    fs::create_directories(Saves());
    fs::create_symlink(elsewhere.Path() / "real.sav", SlotFile("link"));
    // A plain open of a pipe for reading waits until somebody writes to it. Nobody does here, so a
    // load that opened it that way would hang instead of failing.
    ASSERT_EQ(::mkfifo(SlotFile("pipe").c_str(), 0600), 0);
    // Reading this device never reaches an end, so the refusal has to come from the file's type
    // and not from its content.
    fs::create_symlink("/dev/zero", SlotFile("zero"));
    // A socket cannot be opened at all; it is there all the same, not missing.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = SlotFile("socket");
    // The address field is a short fixed array; the path must fit with its terminator, which the
    // copy below includes.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // Binding is what creates the socket's entry in the save folder.
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    int backendCalls = 0;
    const auto countingLoad = [&](core::World&, const std::string&) { return ++backendCalls > 0; };
    Populate(world, 2);
    // The check on the file's type has to hold for both ways of loading, so each slot is tried
    // without and with a backend.
    for (const bool withBackend : {false, true}) {
        saves.SetBackends({}, withBackend ? SaveBackend(countingLoad) : SaveBackend());
        for (const char* slot : {"link", "pipe", "zero", "socket"}) {
            SCOPED_TRACE(slot);
            log.Clear();
            EXPECT_EQ(saves.Load(world, slot).failure, SaveFailure::Unreadable);
            EXPECT_TRUE(log.Has("Save file '" + SlotFile(slot) + "' not read: " +
                                (slot == std::string("socket") ? "it cannot be opened" : "not a regular file")));
            EXPECT_EQ(world.GetAliveCount(), 2u);
        }
    }
    ::close(sock);
    EXPECT_EQ(backendCalls, 0);
    // The link's target is untouched as well.
    EXPECT_EQ(test::ReadTestFile(elsewhere.Path() / "real.sav"), valid);
}

TEST_F(SaveSystemTest, ShortButValidWorldBlockAndNewerWorldVersion) {
    const std::string full = Text(SaveSystem::EncodeSaveFile("s", 0, 7));
    // At 348 bytes the world's magic is complete but its version and count are absent. From there
    // up to 355 the count is missing or cut short, and such a block loads as an empty world
    // instead of failing.
    for (std::size_t size = 348; size < 356; ++size) {
        WriteSlot("s", full.substr(0, size));
        ASSERT_TRUE(saves.Load(world, "s")) << size;
    }
    EXPECT_EQ(world.GetAliveCount(), 0u);

    std::string newer = full;
    // Byte 348 is the low byte of the world block's version. A newer version here only warns and
    // still loads, unlike a newer version of the file itself at byte 4, which is refused.
    newer[348] = 2;
    WriteSlot("s", newer);
    log.Clear();
    ASSERT_TRUE(saves.Load(world, "s"));
    EXPECT_EQ(world.GetAliveCount(), 7u);
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(log.Lines()[0].level, core::LogLevel::Warning);
    EXPECT_EQ(log.Lines()[0].category, "Core");
    EXPECT_EQ(log.Lines()[0].message, "Scene version 2 is newer than supported (1)");
}

TEST_F(SaveSystemTest, SaveBackendReplacesTheSlotOnlyWhenItSucceeds) {
    WriteSlot("s", "previous save");
    std::string seenPath;
    bool succeed = false;
    // The backend records the path it is handed and reports whatever `succeed` holds at that
    // moment; the lambda captures it by reference, so setting it later changes the result without
    // installing the backend again.
    saves.SetBackends(
        [&](core::World&, const std::string& path) {
            seenPath = path;
            test::WriteTestFile(path, "{\"half");  // a write cut short
            return succeed;
        },
        {});
    EXPECT_FALSE(saves.Save(world, "s"));
    // A backend that fails with the system's error gets its cause named.
    {
        // The cause is taken from errno as the backend leaves it, so ENOSPC becomes \"disk full\".
        // This backend does not record its path, so `seenPath` still holds the one from the first
        // failed save.
        auto failing = [](core::World&, const std::string&) {
            errno = ENOSPC;
            return false;
        };
        saves.SetBackends(failing, {});
        const SaveOutcome full = saves.Save(world, "s");
        EXPECT_EQ(full.failure, SaveFailure::WriteFailed);
        EXPECT_EQ(full.Describe(), "the save could not be written: disk full");
        saves.SetBackends(
            [&](core::World&, const std::string& path) {
                seenPath = path;
                test::WriteTestFile(path, "{\"half");
                return succeed;
            },
            {});
    }
    // A name of this writer's own beside the slot, whatever the slot's name.
    EXPECT_EQ(seenPath.rfind(Saves() + "/.save.tmp" + std::to_string(::getpid()) + "_", 0), 0u) << seenPath;
    EXPECT_TRUE(log.Has("Save backend failed for slot 's'"));
    // The half-written text went to the temporary file, so the previous save is intact, and the
    // temporary file is removed.
    EXPECT_EQ(ReadSlot("s"), "previous save");
    EXPECT_FALSE(fs::exists(seenPath));

    succeed = true;
    ASSERT_TRUE(saves.Save(world, "s"));
    // The backend's word decides: the text is the same cut-off one, but once success is reported
    // it replaces the slot unread.
    EXPECT_EQ(ReadSlot("s"), "{\"half");
    EXPECT_FALSE(fs::exists(seenPath));
    EXPECT_TRUE(log.Has("Game saved to slot 's'"));

    // A backend that claims success without writing anything is a failure.
    WriteSlot("s", "previous save");
    saves.SetBackends([](core::World&, const std::string&) { return true; }, {});
    // There is no temporary file to move into place, so the save fails and the slot keeps its old
    // content.
    EXPECT_FALSE(saves.Save(world, "s"));
    EXPECT_TRUE(log.Contains("Failed to write save file '" + SlotFile("s") + "': "));
    EXPECT_EQ(ReadSlot("s"), "previous save");
}

// "<name>.sav" must fit the 255 bytes of a file name: every name up to the
// limit saves, loads and deletes (the temporary name does not grow with it);
// one byte more is refused as too long by each operation.
TEST_F(SaveSystemTest, NamesUpToTheLimitWorkAndLongerOnesAreTooLong) {
    for (const bool backend : {false, true}) {
        SCOPED_TRACE(backend ? "backend" : "built-in");
        if (backend) {
            // Writes straight to the path it receives, so a temporary name that had grown past the
            // limit would fail here.
            saves.SetBackends([](core::World&, const std::string& path) { return pal::WriteFile(path, "{}"); }, {});
        }
        // \".sav\" takes 4 of the 255 bytes, which leaves 251 for the slot's name.
        const std::string longest(SaveSystem::kMaxSlotNameBytes, 'n');
        ASSERT_TRUE(saves.Save(world, longest));
        EXPECT_TRUE(fs::is_regular_file(SlotFile(longest)));
        EXPECT_TRUE(saves.DeleteSave(longest));

        const std::string tooLong(SaveSystem::kMaxSlotNameBytes + 1, 'n');
        EXPECT_EQ(saves.Save(world, tooLong).failure, SaveFailure::NameTooLong);
        EXPECT_EQ(saves.Load(world, tooLong).failure, SaveFailure::NameTooLong);
        EXPECT_EQ(saves.DeleteSave(tooLong).failure, SaveFailure::NameTooLong);
        EXPECT_EQ(saves.Save(world, tooLong).Describe(), "name too long");
        EXPECT_TRUE(log.Has("Save slot name of 252 bytes refused: at most 251 bytes"));
    }
}

// The engine's load backend empties the world before reading; it must never
// run for a file that is missing or fails validation.
TEST_F(SaveSystemTest, LoadBackendRunsOnlyForValidatedFiles) {
    std::vector<std::string> calls;
    // Imitates a load that empties the world first, so an unwanted call shows in the entity count
    // as well as in `calls`. It fails on purpose when the file contains the word \"fails\".
    const auto clearingLoad = [&](core::World& w, const std::string& path) {
        calls.push_back(path);
        for (std::uint32_t i = 0; i < w.GetSlots().size(); ++i) {
            const core::EntitySlot& slot = w.GetSlots()[i];
            if (slot.alive) {
                w.DestroyEntity(EntityID{i, slot.generation});
            }
        }
        return test::ReadTestFile(path).find("fails") == std::string::npos;
    };
    // The third argument is the validator, which sees the file before the backend does.
    saves.SetBackends({}, clearingLoad, &SaveSystem::IsSceneDocument);
    Populate(world, 3);

    log.Clear();
    EXPECT_FALSE(saves.Load(world, "missing"));
    EXPECT_TRUE(log.Has("Save file not found: '" + SlotFile("missing") + "'"));

    // In order: an empty file, an array cut short, a root that is no object, bytes that are no
    // JSON, no \"entities\" member, one that is no array, and text after the end of the document.
    for (const char* corrupt : {"", "{\"entities\": [", "[1, 2]", "\x01\x02garbage", "{\"version\": 2}",
                                "{\"entities\": 5}", "{\"entities\": []} trailing"}) {
        SCOPED_TRACE(corrupt);
        WriteSlot("bad", corrupt);
        log.Clear();
        EXPECT_EQ(saves.Load(world, "bad").failure, SaveFailure::Damaged);
        EXPECT_TRUE(log.Has("Invalid save file format in '" + SlotFile("bad") + "'"));
    }
    // None of the refused files reached the backend, so the three entities are still alive.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(world.GetAliveCount(), 3u);

    WriteSlot("good", "{\"version\": 2, \"entities\": []}");
    log.Clear();
    ASSERT_TRUE(saves.Load(world, "good"));
    // Loading hands over the slot's own path, whereas saving hands over a temporary one.
    EXPECT_EQ(calls, std::vector<std::string>{SlotFile("good")});
    EXPECT_TRUE(log.Has("Game loaded from slot 'good'"));

    // Valid as a scene document, so it passes the validator and the failure comes from the backend
    // itself.
    WriteSlot("fails", "{\"entities\": [], \"fails\": true}");
    EXPECT_FALSE(saves.Load(world, "fails"));
    EXPECT_TRUE(log.Has("Load backend failed for slot 'fails'"));

    // Without a validator any non-empty file reaches the backend.
    saves.SetBackends({}, clearingLoad);
    WriteSlot("bad", "not json");
    EXPECT_TRUE(saves.Load(world, "bad"));
}

TEST_F(SaveSystemTest, ClearedBackendsFallBackToTheBuiltInFormat) {
    // Both backends refuse everything, so if either stayed installed after the clearing call, the
    // save or the load below would fail.
    saves.SetBackends([](core::World&, const std::string&) { return false; },
                      [](core::World&, const std::string&) { return false; });
    saves.SetBackends({}, {});
    Populate(world, 1);
    ASSERT_TRUE(saves.Save(world, "s"));
    EXPECT_EQ(ReadSlot("s").size(), 356u);
    ASSERT_TRUE(saves.Load(world, "s"));
    // One entity was already there and the built-in load adds the saved one.
    EXPECT_EQ(world.GetAliveCount(), 2u);
}

// The list holds exactly the saves `Load` and `DeleteSave` take, by the
// names they take: no ".json" file, no link, no name a slot cannot have, and
// long names in full.
TEST_F(SaveSystemTest, ListSavesNamesEverySaveLoadCanOpenInFull) {
    const fs::path d = Saves();
    // The header holds the name \"x\" and a time of 0, neither of which appears in the list: names
    // come from the file names and times from the files' modification times.
    const std::string save = Text(SaveSystem::EncodeSaveFile("x", 0, 1));
    const std::string longName(70, 'L');
    test::WriteTestFile(d / "a.sav", save);
    test::WriteTestFile(d / (longName + ".sav"), save);
    test::WriteTestFile(d / "b.json", "{}");
    // The extension is matched with its case, so this is no save; the next file has an empty name,
    // and the one after it has the two dots that slot names may not contain.
    test::WriteTestFile(d / "c.SAV", save);
    test::WriteTestFile(d / ".sav", save);
    test::WriteTestFile(d / "x..y.sav", save);
    test::WriteTestFile(d / "notes.txt", "x");
    test::WriteTestFile(d / "old.sav.tmp", "x");
    // A folder is left out although its name fits, as are the two links, whether their target
    // exists or not.
    fs::create_directories(d / "folder.sav");
    fs::create_symlink(d / "nowhere", d / "dangling.sav");
    fs::create_symlink(d / "a.sav", d / "link.sav");
    // File times use a clock of their own with an unspecified starting point, so the Unix time has
    // to be converted rather than stored as a number.
    const auto stamp = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1700000000)));
    fs::last_write_time(d / "a.sav", stamp);

    const std::vector<SaveListing> list = saves.ListSaves();
    EXPECT_EQ(ListedNames(list), (std::vector<std::string>{longName, "a"}));
    for (const SaveListing& s : list) {
        if (s.name == "a") {
            EXPECT_EQ(s.timestamp, 1700000000);
        }
    }
    EXPECT_TRUE(log.Lines().empty());

    for (const SaveListing& s : list) {
        SCOPED_TRACE(s.name);
        EXPECT_TRUE(saves.Load(world, s.name));
        EXPECT_TRUE(saves.DeleteSave(s.name));
    }
    // Only the files that were never listed remain in the folder, and the list is empty.
    EXPECT_TRUE(saves.ListSaves().empty());
}

TEST_F(SaveSystemTest, ListSavesErrorsGiveAnEmptyListAndALogLine) {
    // No directory set, and below it a directory that does not exist: both simply mean there are
    // no saves, and neither is logged.
    EXPECT_TRUE(SaveSystem().ListSaves().empty());
    saves.SetSaveDirectory(dir / "missing");
    // Setting the directory also creates it, so it has to be removed again to be missing.
    fs::remove(dir.Path() / "missing");
    EXPECT_TRUE(saves.ListSaves().empty());
    EXPECT_TRUE(log.Lines().empty());

    test::WriteTestFile(dir.Path() / "plain", "x");
    // A path that exists but cannot be listed is a real error, hence the single warning.
    saves.SetSaveDirectory(dir / "plain");
    EXPECT_TRUE(saves.ListSaves().empty());
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].level, core::LogLevel::Warning);
    EXPECT_EQ(log.Lines()[0].message.rfind("Failed to list saves in '" + (dir / "plain") + "': ", 0), 0u);
}

TEST_F(SaveSystemTest, DeleteSave) {
    // Not a valid save: deleting goes by name and does not look at the content.
    WriteSlot("s", "x");
    ASSERT_TRUE(saves.DeleteSave("s"));
    EXPECT_FALSE(fs::exists(SlotFile("s")));
    EXPECT_TRUE(log.Has("Save 's' deleted"));

    EXPECT_EQ(saves.DeleteSave("s").failure, SaveFailure::Missing);
    EXPECT_TRUE(log.Has("Save file not found for deletion: '" + SlotFile("s") + "'"));

    // A folder that carries a slot's file name counts as not found, and it must not be removed.
    fs::create_directories(SlotFile("dir"));
    log.Clear();
    EXPECT_FALSE(saves.DeleteSave("dir"));
    EXPECT_TRUE(log.Has("Save file not found for deletion: '" + SlotFile("dir") + "'"));
    EXPECT_TRUE(fs::is_directory(SlotFile("dir")));
}

// A save the system refuses to remove (a read-only folder) is not "missing":
// the outcome says it could not be deleted, with the system's words, and
// the file stays.
TEST_F(SaveSystemTest, DeleteRefusedByTheSystemKeepsTheFileAndSaysSo) {
    WriteSlot("s", "x");
    // The folders are open to the unprivileged user the check runs as; the
    // save folder itself is read-only.
    for (fs::path p = Saves(); p != dir.Path().parent_path(); p = p.parent_path()) {
        fs::permissions(p, fs::perms::all);
    }
    // The file itself is open to everyone. Removing a file needs write permission on its folder,
    // so the refusal can come only from the folder's mode below.
    fs::permissions(SlotFile("s"), fs::perms::all);
    fs::permissions(Saves(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    ExpectInChild(
        [this] {
            const SaveOutcome deleted = saves.DeleteSave("s");
            return deleted.failure == SaveFailure::DeleteFailed && deleted.detail == "Permission denied" &&
                   deleted.Describe() == "the save could not be deleted: Permission denied" &&
                   log.Has("Failed to delete save 's': Permission denied");
        },
        /*unprivileged=*/true);
    // Gives the owner write permission back, without which an ordinary user could not empty the
    // folder afterwards.
    fs::permissions(Saves(), fs::perms::owner_all);
    EXPECT_EQ(ReadSlot("s"), "x");
}

// A save of brackets nested far beyond any scene is refused as soon as the
// bound is passed, without building the nesting: a few megabytes of "["
// once took gigabytes of memory to refuse.
TEST_F(SaveSystemTest, NestingBeyondTheBoundIsRefusedWithoutBuildingIt) {
    const int bound = SaveSystem::kMaxSceneDocumentDepth;
    // Depth 3, for example, gives one bracket pair inside the \"entities\" array: object, array,
    // inner array.
    const auto nested = [](int depth) {
        // The object and its "entities" array are the first two levels.
        return "{\"entities\":[" + std::string(depth - 2, '[') + std::string(depth - 2, ']') + "]}";
    };
    EXPECT_TRUE(SaveSystem::IsSceneDocument("", nested(bound)));
    EXPECT_FALSE(SaveSystem::IsSceneDocument("", nested(bound + 1)));
    // Brackets in text are no nesting.
    EXPECT_TRUE(SaveSystem::IsSceneDocument("", "{\"entities\":[],\"s\":\"" + std::string(1000, '[') + "\"}"));
    // The last of two "entities" members decides, as the loader reads it.
    EXPECT_TRUE(SaveSystem::IsSceneDocument("", R"({"entities":5,"entities":[]})"));
    // The first member is a proper array, but the later one replaces it and is an object.
    EXPECT_FALSE(SaveSystem::IsSceneDocument("", R"({"entities":[],"entities":{}})"));
    // Only an \"entities\" member of the outermost object counts.
    EXPECT_FALSE(SaveSystem::IsSceneDocument("", R"({"a":{"entities":[]}})"));

    int backendCalls = 0;
    saves.SetBackends({}, [&](core::World&, const std::string&) { return ++backendCalls > 0; },
                      &SaveSystem::IsSceneDocument);
    // 16 MiB of opening brackets, which would be about 16 million levels if they were built.
    WriteSlot("deep", std::string(std::size_t{16} << 20, '['));
    // The peak memory of the process, in KiB on Linux. It never falls, so the difference shows
    // only growth beyond the earlier peak; the limit below is 256 MiB, against a file of 16.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(saves.Load(world, "deep").failure, SaveFailure::Damaged);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // The file's bytes are read once; the nesting is never built.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "peak grew by " << after.ru_maxrss - before.ru_maxrss
                                                             << " KiB";
    EXPECT_EQ(backendCalls, 0);
}

// A shutdown request ends the check of a large save; the load fails as
// stopped, before the backend could clear the world.
TEST_F(SaveSystemTest, AStopRequestEndsTheCheckOfASave) {
    std::string document = "{\"entities\":[";
    for (int i = 0; i < 100000; ++i) {
        document += i == 0 ? "{}" : ",{}";
    }
    document += "]}";
    // The document is valid without a stop request, so a refusal in the child can come only from
    // the request.
    ASSERT_TRUE(SaveSystem::IsSceneDocument("", document));
    WriteSlot("big", document);
    int backendCalls = 0;
    saves.SetBackends({}, [&](core::World&, const std::string&) { return ++backendCalls > 0; },
                      &SaveSystem::IsSceneDocument);
    // The request holds for the whole process, so it is made in a child, where later tests do not
    // see it. The outcome must be Stopped and not Damaged, since the file itself is fine. The
    // backend count and the log are tested inside the child because its copies do not reach the
    // parent.
    ExpectInChild([&] {
        core::RequestStop();
        return !SaveSystem::IsSceneDocument("", document) &&
               saves.Load(world, "big").failure == SaveFailure::Stopped && backendCalls == 0 &&
               log.Has("Checking save file '" + SlotFile("big") + "' stopped by a shutdown request");
    });
}

}  // namespace
}  // namespace kavo::scene
