/*
 * Writes signed and unsigned paks, damages copies of them and checks which of the four statuses
 * the verifier returns. A file that cannot be read as a pak is Unreadable, a readable one without
 * the signed flag is Unsigned, and one that carries the flag must match its trailer or it is a
 * Mismatch. One test lists typical files, the other flips bits at every position of a small signed
 * pak.
 */
#include "engine/core/files/pak_signature.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "engine/core/files/pak_writer.h"
#include "tests/common/temp_dir.h"

namespace kavo::core {
namespace {

TEST(PakSignatureTest, Statuses) {
    test::TempDir dir;
    PakWriter writer;
    writer.AddBytes("a.txt", std::vector<std::uint8_t>(300, 'a'));
    writer.AddBytes("b.bin", {1, 2, 3});
    ASSERT_TRUE(writer.Write(dir / "signed.pak"));
    const std::string pak = test::ReadTestFile(dir.Path() / "signed.pak");
    // The writer signs unless told otherwise, and it keeps its entries after Write, so the second
    // pak has the same content without a signature.
    writer.SetSign(false);
    ASSERT_TRUE(writer.Write(dir / "unsigned.pak"));

    std::string changed = pak;
    changed[40] = static_cast<char>(changed[40] ^ 1);
    std::string badTrailer = pak;
    badTrailer.back() = static_cast<char>(badTrailer.back() ^ 0x80);
    test::WriteTestFile(dir.Path() / "changed.pak", changed);
    test::WriteTestFile(dir.Path() / "bad_trailer.pak", badTrailer);
    // Cutting the end off leaves the signed flag in the header, so the result is a Mismatch:
    // losing the trailer does not turn a signed pak into an unsigned one.
    test::WriteTestFile(dir.Path() / "cut.pak", pak.substr(0, pak.size() - 32));
    test::WriteTestFile(dir.Path() / "other.pak", "ZPAK" + pak.substr(4));
    test::WriteTestFile(dir.Path() / "short.pak", pak.substr(0, 31));
    // Named as paks, but nothing to read: never waited on.
    ASSERT_EQ(::mkfifo((dir.Path() / "fifo.pak").c_str(), 0600), 0);
    std::filesystem::create_directories(dir.Path() / "folder.pak");

    const struct {
        const char* file;
        PakSignatureStatus status;
    } cases[] = {
        {"signed.pak", PakSignatureStatus::Valid},     {"unsigned.pak", PakSignatureStatus::Unsigned},
        {"changed.pak", PakSignatureStatus::Mismatch}, {"bad_trailer.pak", PakSignatureStatus::Mismatch},
        {"cut.pak", PakSignatureStatus::Mismatch},     {"other.pak", PakSignatureStatus::Unreadable},
        {"short.pak", PakSignatureStatus::Unreadable}, {"missing.pak", PakSignatureStatus::Unreadable},
        {"fifo.pak", PakSignatureStatus::Unreadable},  {"folder.pak", PakSignatureStatus::Unreadable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VerifyPakSignature(dir / c.file), c.status) << c.file;
    }
}

// Any one byte changed anywhere (header, entry data, index, trailer) fails
// the check; the only change that is not a mismatch clears the signed flag,
// and that pak then reads as unsigned.
TEST(PakSignatureTest, EverySingleByteChangeIsCaught) {
    test::TempDir dir;
    PakWriter writer;
    writer.AddBytes("Scenes/start.kavoscene", std::vector<std::uint8_t>(200, 's'));
    writer.AddBytes("b.bin", {1, 2, 3});
    ASSERT_TRUE(writer.Write(dir / "signed.pak"));
    const std::string pak = test::ReadTestFile(dir.Path() / "signed.pak");
    constexpr std::size_t kFlagsByte = 20;
    for (std::size_t at = 0; at < pak.size(); ++at) {
        // Bit 2 is the signed flag in the flags byte, and bit 0 is tried as well so that another
        // change to that same byte is covered and must still be a Mismatch.
        for (const int bit : {0, 2}) {
            std::string changed = pak;
            changed[at] = static_cast<char>(changed[at] ^ (1 << bit));
            test::WriteTestFile(dir.Path() / "changed.pak", changed);
            // The order of the conditions matters little, as the ranges do not overlap: bytes 0 to
            // 3 are the magic, and without it the file is no pak at all. Byte 4, where the version
            // starts, already belongs to the last case, so a changed version counts as a Mismatch
            // and not as Unreadable.
            const PakSignatureStatus expected = at == kFlagsByte && bit == 2 ? PakSignatureStatus::Unsigned
                                                : at < 4                     ? PakSignatureStatus::Unreadable
                                                                             : PakSignatureStatus::Mismatch;
            // Stops at the first wrong status, since one fault in the verifier could otherwise
            // repeat for hundreds of bytes.
            ASSERT_EQ(VerifyPakSignature(dir / "changed.pak"), expected) << "byte " << at << " bit " << bit;
        }
    }
}

}  // namespace
}  // namespace kavo::core
