/*
 * Builds pak files with PakWriter in a temporary folder and checks the finished bytes field by
 * field. Entries are queued with AddFile or AddBytes and reach the disk when Write runs, which is
 * also where failures show up. The header and index are decoded by helpers here instead of the
 * engine's reader, CRCs come from zlib, and one trailer is compared with the sha256sum command, so
 * a layout mistake shared by writer and reader would still be noticed.
 */
#include "engine/core/files/pak_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/core/files/pak_reader.h"
#include "engine/core/hashing/sha256.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::core {
namespace {

// Copies with memcpy because fields that follow a name can start at any byte offset. The bytes are
// taken in the host's order, and the caller must keep at + 4 within the string.
std::uint32_t U32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
std::uint64_t U64(const std::string& b, std::size_t at) {
    std::uint64_t v = 0;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

// One index record. On disk it is a 4-byte name length, the name, three 8-byte numbers and a
// 4-byte CRC, so 32 bytes plus the name.
struct IndexRow {
    std::string name;
    std::uint64_t offset, stored, uncompressed;
    std::uint32_t crc;
};

// An independent reading of the index, straight from the bytes.
std::vector<IndexRow> ParseIndex(const std::string& pak) {
    std::vector<IndexRow> rows;
    // The header holds the entry count at byte 8, the index offset at 12 and the index size at 16.
    std::size_t at = U32(pak, 12);
    for (std::uint32_t i = 0; i < U32(pak, 8); ++i) {
        const std::uint32_t n = U32(pak, at);
        // For the 13-character name Data/text.txt the numbers start 17, 25, 33 and 41 bytes into
        // the record, and the next record starts at 45.
        IndexRow row{pak.substr(at + 4, n), U64(pak, at + 4 + n), U64(pak, at + 12 + n), U64(pak, at + 20 + n),
                     U32(pak, at + 28 + n)};
        rows.push_back(row);
        at += 32 + n;
    }
    // The records must fill the index exactly; a wrong count or name length would end the walk
    // before or after the recorded size.
    EXPECT_EQ(at, std::size_t{U32(pak, 12)} + U32(pak, 16));
    return rows;
}

std::string ShellOutput(const std::string& command) {
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p) != nullptr) {
            out += buf;
        }
        ::pclose(p);
    }
    return out;
}

std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(PakWriterTest, EmptySignedPakIs64Bytes) {
    test::TempDir dir;
    PakWriter writer;
    ASSERT_TRUE(writer.Write(dir / "empty.pak"));
    const std::string pak = test::ReadTestFile(dir.Path() / "empty.pak");
    ASSERT_EQ(pak.size(), 64u);
    // The explicit length 32 keeps the embedded zero bytes. The index offset is 32 because the
    // empty index directly follows the header, and the flags word at byte 20 is 4, the signed bit
    // alone.
    const std::string header("KPAK\x01\0\0\0\0\0\0\0\x20\0\0\0\0\0\0\0\x04\0\0\0\0\0\0\0\0\0\0\0", 32);
    EXPECT_EQ(pak.substr(0, 32), header);
    const Sha256Digest digest = Sha256(pak.data(), 32);
    EXPECT_EQ(pak.substr(32), std::string(digest.begin(), digest.end()));
}

TEST(PakWriterTest, LayoutCrcsCompressionAndTrailer) {
    test::TempDir dir;
    test::LogCapture log;
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += "the quick brown fox jumps over the lazy dog\n";
    }
    std::string noise(3000, '\0');
    std::mt19937 rng(3);
    for (char& c : noise) {
        c = static_cast<char>(rng());
    }
    test::WriteTestFile(dir.Path() / "src" / "text.txt", text);

    PakWriter writer;
    // Five entries are queued, but the missing source is dropped with a log line, leaving four.
    // The second Data/noise.bin keeps its own row instead of replacing the first.
    writer.AddFile(dir / "src/text.txt", "Data/text.txt");
    writer.AddBytes("Data/noise.bin", Bytes(noise));
    writer.AddBytes("Data/empty", {});
    writer.AddFile(dir / "src/missing.txt", "Data/missing.txt");
    writer.AddBytes("Data/noise.bin", Bytes("later"));
    const std::string path = dir / "game.pak";
    ASSERT_TRUE(writer.Write(path));
    EXPECT_TRUE(log.Has("Skipping missing file: " + (dir / "src/missing.txt")));
    EXPECT_TRUE(log.Has("Pak file written: " + path + " (4 entries, with checksum)"));

    const std::string pak = test::ReadTestFile(path);
    EXPECT_EQ(pak.substr(0, 8), std::string("KPAK\x01\0\0\0", 8));
    EXPECT_EQ(U32(pak, 20), 5u);  // compressed + signed
    EXPECT_EQ(U64(pak, 24), 0u);
    const std::vector<IndexRow> rows = ParseIndex(pak);
    ASSERT_EQ(rows.size(), 4u);
    const std::string contents[] = {text, noise, "", "later"};
    const char* names[] = {"Data/text.txt", "Data/noise.bin", "Data/empty", "Data/noise.bin"};
    std::uint64_t expectedOffset = 32;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(rows[i].name, names[i]);
        EXPECT_EQ(rows[i].offset, expectedOffset);
        EXPECT_EQ(rows[i].uncompressed, contents[i].size());
        EXPECT_EQ(rows[i].crc, static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(contents[i].data()),
                                                                  static_cast<uInt>(contents[i].size()))));
        // Entries lie back to back from byte 32 in the order they were added, so the final sum is
        // also where the index starts.
        expectedOffset += rows[i].stored;
    }
    EXPECT_EQ(U32(pak, 12), expectedOffset);
    EXPECT_LT(rows[0].stored, rows[0].uncompressed);  // text compresses
    EXPECT_EQ(rows[1].stored, rows[1].uncompressed);  // noise does not
    EXPECT_EQ(rows[2].stored, 0u);                    // empty is never compressed
    EXPECT_EQ(rows[3].stored, rows[3].uncompressed);  // too small to gain
    EXPECT_EQ(pak.substr(rows[1].offset, rows[1].stored), noise);
    EXPECT_EQ(pak.size(), std::size_t{U32(pak, 12)} + U32(pak, 16) + 32);

    // The trailer is the digest of everything before it, as sha256sum sees it.
    const Sha256Digest trailer = [&] {
        Sha256Digest d{};
        std::memcpy(d.data(), pak.data() + pak.size() - 32, 32);
        return d;
    }();
    // head drops the 32-byte trailer before hashing, and sha256sum prints a dash as the name of
    // piped input.
    EXPECT_EQ(ShellOutput("head -c -32 '" + path + "' | sha256sum"), Sha256ToHex(trailer) + "  -\n");
}

TEST(PakWriterTest, CompressOffAndSignOff) {
    test::TempDir dir;
    PakWriter writer;
    writer.SetCompress(false);
    writer.SetSign(false);
    // 5000 equal bytes would shrink well, so a stored size of 5000 shows that compression was
    // really off.
    writer.AddBytes("a.txt", Bytes(std::string(5000, 'a')));
    ASSERT_TRUE(writer.Write(dir / "plain.pak"));
    const std::string pak = test::ReadTestFile(dir.Path() / "plain.pak");
    EXPECT_EQ(U32(pak, 20), 0u);
    const std::vector<IndexRow> rows = ParseIndex(pak);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].stored, 5000u);
    EXPECT_EQ(pak.size(), std::size_t{U32(pak, 12)} + U32(pak, 16));
}

TEST(PakWriterTest, FailuresAreReported) {
    test::TempDir dir;
    test::LogCapture log;
    PakWriter writer;
    EXPECT_FALSE(writer.Write(dir.Str()));
    EXPECT_TRUE(log.Has("Failed to open pak file for writing: " + dir.Str()));

    PakWriter unsafe;
    // Unsafe names are dropped one by one without failing the write, so the result is a valid pak
    // with an entry count of 0.
    unsafe.AddBytes("../outside.txt", Bytes("x"));
    unsafe.AddBytes("/abs.txt", Bytes("x"));
    ASSERT_TRUE(unsafe.Write(dir / "u.pak"));
    EXPECT_TRUE(log.Has("Skipping unsafe archive name: ../outside.txt"));
    EXPECT_EQ(U32(test::ReadTestFile(dir.Path() / "u.pak"), 8), 0u);

    // An entry larger than a reader takes fails the write before the file
    // is read (a sparse file: no disk or memory spent).
    const std::filesystem::path big = dir.Path() / "big.bin";
    test::WriteTestFile(big, "x");
    std::filesystem::resize_file(big, kPakMaxEntrySize + 1);
    PakWriter tooLarge;
    tooLarge.AddFile(big.string(), "big.bin");
    EXPECT_FALSE(tooLarge.Write(dir / "big.pak"));
    EXPECT_TRUE(log.Has("Pak entry 'big.bin' is " + std::to_string(kPakMaxEntrySize + 1) + " bytes, more than the " +
                        std::to_string(kPakMaxEntrySize) + " one entry may hold"));
}

}  // namespace
}  // namespace kavo::core
