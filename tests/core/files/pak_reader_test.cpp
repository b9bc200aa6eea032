/*
 * Writes a small pak with the real writer, then checks that the reader opens it, lists its entries
 * and returns their bytes. Opening and reading are separate steps: Open validates the header and
 * index, and ReadPakEntry later goes back to the file by path, so it has to check again what may
 * have changed since. The fixture keeps the pak's bytes in memory, and the failure tests patch
 * copies of them, one field at a time, to link each refusal to its log text. The seed files at the
 * end go through both steps.
 */
#include "engine/core/files/pak_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "engine/core/files/pak_writer.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::core {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// Copies the value in the host's byte order, as SetUp does when it reads indexOffset back. memcpy
// also allows offsets that are not aligned; the caller keeps at + 4 inside the string.
void PatchU32(std::string& b, std::size_t at, std::uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
void PatchU64(std::string& b, std::size_t at, std::uint64_t v) {
    std::memcpy(b.data() + at, &v, 8);
}

class PakReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Repeated lines compress well, while the random bytes below do not, so the pak exercises
        // both ways of storing an entry. The fixed seed makes every run produce the same pak.
        for (int i = 0; i < 100; ++i) {
            text += "line " + std::to_string(i % 7) + " of some repetitive content\n";
        }
        noise.resize(500);
        std::mt19937 rng(5);
        for (char& c : noise) {
            c = static_cast<char>(rng());
        }
        PakWriter writer;
        writer.AddBytes("Scenes/main.json", Bytes(text));  // LZ4
        writer.AddBytes("noise.bin", Bytes(noise));        // stored raw
        writer.AddBytes("Data/empty.txt", {});
        writer.AddBytes("noise.bin", Bytes("second"));  // the later one wins
        writer.SetSign(false);
        ASSERT_TRUE(writer.Write(path));
        pak = test::ReadTestFile(path);
        // The index offset is read from byte 12 of the header, so the tests follow the writer's
        // layout and need no fixed position.
        indexOffset = 0;
        std::memcpy(&indexOffset, pak.data() + 12, 4);
    }

    // Offset of the first index entry's fields after its name.
    std::size_t FirstEntryFields() const { return indexOffset + 4 + std::strlen("Scenes/main.json"); }

    // Must stay above path: members are initialised in order of declaration, and path is built
    // from dir.
    test::TempDir dir;
    std::string path = dir / "game.pak";
    std::string text, noise, pak;
    std::uint32_t indexOffset = 0;
};

TEST_F(PakReaderTest, OpensAndReadsEveryEntry) {
    test::LogCapture log;
    PakReader reader;
    ASSERT_TRUE(reader.Open(path));
    // Four AddBytes calls give three entries, because noise.bin was added twice.
    EXPECT_TRUE(log.Has("Pak file opened: " + path + " (3 entries)"));
    EXPECT_TRUE(reader.IsOpen());
    EXPECT_TRUE(reader.Contains("Scenes/main.json"));
    EXPECT_FALSE(reader.Contains("scenes/main.json"));
    std::vector<std::string> names = reader.ListEntries();
    // Sorted first so that the test does not depend on the order in which the reader lists its
    // entries.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Data/empty.txt", "Scenes/main.json", "noise.bin"}));

    const PakEntry* scene = reader.Find("Scenes/main.json");
    ASSERT_NE(scene, nullptr);
    EXPECT_LT(scene->storedSize, scene->uncompressedSize);
    EXPECT_EQ(ReadPakEntry(path, *scene), Bytes(text));
    EXPECT_EQ(ReadPakEntry(path, *reader.Find("noise.bin")), Bytes("second"));
    // An empty file reads as a result that holds an empty vector, which is not the same as a
    // failed read.
    EXPECT_EQ(ReadPakEntry(path, *reader.Find("Data/empty.txt")), std::vector<std::uint8_t>{});
}

TEST_F(PakReaderTest, DefaultReaderAndUnopenableFile) {
    PakReader reader;
    EXPECT_EQ(std::string(reader.Header().magic, 4), "KPAK");
    EXPECT_EQ(reader.Header().version, 1u);
    EXPECT_FALSE(reader.IsOpen());
    test::LogCapture log;
    EXPECT_FALSE(reader.Open(dir / "missing.pak"));
    EXPECT_FALSE(reader.Open(dir.Str()));  // a directory
    // A path that cannot be opened is refused silently; log lines are kept for files that were
    // read and found invalid.
    EXPECT_TRUE(log.Lines().empty());
}

// Hostile and cut-short headers and indexes: refused with a log line before
// anything is allocated from their numbers.
TEST_F(PakReaderTest, RefusesCorruptFiles) {
    const std::size_t fields = FirstEntryFields();
    // Each case gets its own copy of the good pak, so changes never add up.
    const auto mutate = [&](auto change) {
        std::string b = pak;
        change(b);
        return b;
    };
    // The entry area ends where the index starts, so an entry moved to indexOffset has no room
    // left. The two wrap cases defeat a plain sum: offset 2^64 - 3 plus the stored size wraps to
    // stored size - 3, and a stored size of 2^64 - 1 wraps to offset - 1. Both results look small,
    // so the reader has to compare without letting the addition overflow.
    const struct {
        const char* label;
        std::string bytes;
        const char* log;
    } cases[] = {
        {"bad magic", mutate([](std::string& b) { b[0] = 'X'; }), "Invalid pak file: "},
        {"version 2", mutate([](std::string& b) { PatchU32(b, 4, 2); }), "Invalid pak file: "},
        {"shorter than a header", pak.substr(0, 20), "Invalid pak file: "},
        {"index past end", mutate([](std::string& b) { PatchU32(b, 12, 0xFFFFFF00u); }), "index outside the file"},
        {"index inside header", mutate([](std::string& b) { PatchU32(b, 12, 8); }), "index outside the file"},
        {"index size 4 GiB", mutate([](std::string& b) { PatchU32(b, 16, 0xFFFFFFFFu); }), "index outside the file"},
        {"entry count 4 billion", mutate([](std::string& b) { PatchU32(b, 8, 0xFFFFFFFFu); }),
         "entry count larger than the index"},
        {"index cut off", pak.substr(0, pak.size() - 10), "index outside the file"},
        {"name length 4 GiB", mutate([&](std::string& b) { PatchU32(b, indexOffset, 0xFFFFFFF0u); }),
         "index cut short"},
        {"entry past index", mutate([&](std::string& b) { PatchU64(b, fields, indexOffset); }),
         "entry bytes outside the entry area"},
        {"entry offset wraps", mutate([&](std::string& b) { PatchU64(b, fields, ~0ull - 2); }),
         "entry bytes outside the entry area"},
        {"stored size wraps", mutate([&](std::string& b) { PatchU64(b, fields + 8, ~0ull); }),
         "entry bytes outside the entry area"},
        {"uncompressed size 1 TiB", mutate([&](std::string& b) { PatchU64(b, fields + 16, 1ull << 40); }),
         "compressed entry sizes out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::WriteTestFile(dir.Path() / "bad.pak", c.bytes);
        // A fresh capture for each case, so the expected text cannot come from an earlier one.
        test::LogCapture log;
        PakReader reader;
        EXPECT_FALSE(reader.Open(dir / "bad.pak"));
        EXPECT_FALSE(reader.IsOpen());
        // A failed Open must not leave behind entries it had already parsed, even when the fault
        // lies late in the index.
        EXPECT_EQ(reader.EntryCount(), 0u);
        EXPECT_TRUE(log.Contains(c.log));
    }
}

TEST_F(PakReaderTest, LeavesOutEscapingNames) {
    PakWriter writer;
    writer.AddBytes("xx/evil.txt", Bytes("evil"));
    writer.AddBytes("good.txt", Bytes("good"));
    ASSERT_TRUE(writer.Write(dir / "names.pak"));
    std::string b = test::ReadTestFile(dir.Path() / "names.pak");
    const std::size_t at = b.find("xx/evil.txt");
    ASSERT_NE(at, std::string::npos);
    // Swapping two characters for two others keeps the name's length, so every offset and size in
    // the pak stays right and the name is the only thing wrong.
    b.replace(at, 2, "..");
    test::WriteTestFile(dir.Path() / "names.pak", b);

    test::LogCapture log;
    PakReader reader;
    ASSERT_TRUE(reader.Open(dir / "names.pak"));
    EXPECT_EQ(reader.ListEntries(), std::vector<std::string>{"good.txt"});
    EXPECT_TRUE(log.Has("Pak '" + (dir / "names.pak") + "': left out 1 entries with absolute or escaping names"));
}

// Bytes that do not match the index are an error for that read, never
// zero-filled or wrong data.
TEST_F(PakReaderTest, EntryReadErrors) {
    PakReader reader;
    ASSERT_TRUE(reader.Open(path));
    // The entries are copied out once and used while the file underneath is replaced. Each block
    // below starts again from the good bytes, so damage from one does not reach the next.
    const PakEntry scene = *reader.Find("Scenes/main.json");
    const PakEntry second = *reader.Find("noise.bin");

    {
        test::LogCapture log;
        std::string b = pak;
        b[second.offset] = static_cast<char>(b[second.offset] ^ 0x55);
        test::WriteTestFile(path, b);
        EXPECT_FALSE(ReadPakEntry(path, second));
        EXPECT_TRUE(log.Has("CRC-32 mismatch for pak entry 'noise.bin' in " + path));
    }
    {
        test::LogCapture log;
        std::string b = pak;
        // Overwrites exactly the stored bytes and leaves the file's length alone, so the range
        // check still passes and the failure comes from the decompressor.
        for (std::uint64_t i = scene.offset; i < scene.offset + scene.storedSize; ++i) {
            b[i] = static_cast<char>(0xF0);  // literal runs far past the output
        }
        test::WriteTestFile(path, b);
        EXPECT_FALSE(ReadPakEntry(path, scene));
        EXPECT_TRUE(log.Has("LZ4 decompress failed for entry 'Scenes/main.json'"));
    }
    {
        test::LogCapture log;
        // The entry still has the range it had at opening, but now only 3 of its bytes exist. The
        // read must compare that range with the file's present size.
        test::WriteTestFile(path, pak.substr(0, scene.offset + 3));  // cut after opening
        EXPECT_FALSE(ReadPakEntry(path, scene));
        EXPECT_TRUE(log.Has("Pak entry 'Scenes/main.json' lies outside " + path));
    }
    std::filesystem::remove(path);
    EXPECT_FALSE(ReadPakEntry(path, scene));
}

// The fuzzers' seed corpus: files named ok_* open and read whole, bad_* are
// refused.
TEST(PakReaderCorpusTest, SeedCorpus) {
    int files = 0;
    for (const auto& item :
         std::filesystem::directory_iterator(std::filesystem::path(KAVO_FUZZ_CORPUS_DIR) / "pak_reader")) {
        const std::string name = item.path().filename().string();
        SCOPED_TRACE(name);
        PakReader reader;
        const bool opened = reader.Open(item.path().string());
        if (name.rfind("ok_", 0) == 0) {
            ASSERT_TRUE(opened);
            for (const std::string& entry : reader.ListEntries()) {
                // Opening proves only that the index is sound; reading each entry also runs
                // decompression and the checksum.
                EXPECT_TRUE(ReadPakEntry(item.path().string(), *reader.Find(entry))) << entry;
            }
        } else {
            EXPECT_FALSE(opened);
        }
        ++files;
    }
    // Fails if the corpus folder is empty, when the loop would have checked nothing.
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace kavo::core
