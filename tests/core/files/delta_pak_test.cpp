/*
 * Builds delta pak files in memory, parses them and checks the entries, payload, parent id or
 * status that come back. Offsets in the file are absolute, while parsed entries count from the
 * start of the payload, so the 88-byte header size runs through nearly all numbers used here.
 * Broken inputs are made by patching single header or index fields of a good file, which keeps the
 * rest valid and ties each status to one cause. The last test runs the same parser over a folder
 * of seed files.
 */
#include "engine/core/files/delta_pak.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/delta_pak_builder.h"
#include "tests/common/temp_dir.h"

namespace kavo::core {
namespace {

using test::BuildRawDeltaPak;
using test::RawDeltaEntry;

// Writes the value lowest byte first by shifting, so the patched field is little-endian on any
// host. The caller must keep at + 4 within the string, as nothing here checks it.
void PatchU32(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(v >> (8 * i));
    }
}

TEST(DeltaPakTest, ParsesEntriesPayloadAndParentId) {
    // The payload starts right after the 88-byte header, so file offset 88 becomes 0 and 93
    // becomes 5. The removal deliberately carries 1234 and 99, a range outside this small file, to
    // show that a removal's range is not checked.
    const std::string bytes = BuildRawDeltaPak(
        "HELLOworld", {{"a/x.txt", 1, 88, 5}, {"gone.txt", 2, 1234, 99}, {"b.txt", 0, 93, 5}}, "base-1.0");
    const DeltaPakParseResult r = ParseDeltaPak(bytes);
    ASSERT_EQ(r.status, DeltaPakStatus::Ok);
    EXPECT_EQ(r.delta.parentId, "base-1.0");
    EXPECT_EQ(std::string(r.delta.payload.begin(), r.delta.payload.end()), "HELLOworld");
    ASSERT_EQ(r.delta.entries.size(), 3u);
    EXPECT_EQ(r.delta.entries[0].name, "a/x.txt");
    EXPECT_EQ(r.delta.entries[0].offset, 0u);
    EXPECT_EQ(r.delta.entries[0].size, 5u);
    // A removal keeps 0 and 0 whatever the file says.
    EXPECT_EQ(r.delta.entries[1].kind, 2);
    EXPECT_EQ(r.delta.entries[1].offset, 0u);
    EXPECT_EQ(r.delta.entries[1].size, 0u);
    EXPECT_EQ(r.delta.entries[2].offset, 5u);
}

// A whole file handed over becomes the payload itself: the same buffer, the
// header moved out and the index cut off, so the payload never exists twice.
// A file that does not parse is left to its caller as it was.
TEST(DeltaPakTest, AHandedOverFileBufferBecomesThePayload) {
    const std::string bytes = BuildRawDeltaPak("HELLOworld", {{"a/x.txt", 1, 88, 5}, {"b.txt", 0, 93, 5}}, "base-2");
    std::vector<std::uint8_t> file(bytes.begin(), bytes.end());
    // Address and capacity are taken before the move, because afterwards they can only be compared
    // through the payload. Equal values prove that the parser shifted the bytes within the buffer
    // and did not allocate a second one.
    const std::uint8_t* buffer = file.data();
    const std::size_t capacity = file.capacity();
    const DeltaPakParseResult r = ParseDeltaPak(std::move(file));
    ASSERT_EQ(r.status, DeltaPakStatus::Ok);
    EXPECT_EQ(r.delta.payload.data(), buffer);
    EXPECT_EQ(r.delta.payload.capacity(), capacity);
    EXPECT_EQ(std::string(r.delta.payload.begin(), r.delta.payload.end()), "HELLOworld");
    EXPECT_EQ(r.delta.parentId, "base-2");
    ASSERT_EQ(r.delta.entries.size(), 2u);
    EXPECT_EQ(r.delta.entries[1].offset, 5u);
    // The same bytes through the copying reader give the same delta.
    const DeltaPakParseResult copied = ParseDeltaPak(bytes);
    EXPECT_EQ(copied.delta.payload, r.delta.payload);

    std::string broken = bytes;
    broken[0] = 'X';
    std::vector<std::uint8_t> bad(broken.begin(), broken.end());
    // Passing an rvalue only permits the parser to take the buffer. On a refusal it must not have
    // touched it, which is why reading bad again below is meaningful.
    const DeltaPakParseResult refused = ParseDeltaPak(std::move(bad));
    EXPECT_EQ(refused.status, DeltaPakStatus::BadMagic);
    EXPECT_TRUE(refused.delta.payload.empty());
    EXPECT_EQ(std::string(bad.begin(), bad.end()), broken);  // left as it was
}

TEST(DeltaPakTest, EmptyDeltaOfExactly88Bytes) {
    const std::string bytes = BuildRawDeltaPak("", {});
    // Pins the header size that the absolute offsets in the other tests depend on; if the header
    // grows, those numbers must move with it.
    ASSERT_EQ(bytes.size(), 88u);
    const DeltaPakParseResult r = ParseDeltaPak(bytes);
    EXPECT_EQ(r.status, DeltaPakStatus::Ok);
    EXPECT_TRUE(r.delta.entries.empty());
    EXPECT_TRUE(r.delta.payload.empty());
    EXPECT_EQ(r.delta.parentId, "");
}

// Hostile and cut-short files: each gives its status, never a crash or a
// huge allocation.
TEST(DeltaPakTest, StatusesForBrokenFiles) {
    // The header fields patched below are the version at 4, entry count at 8, index offset at 12
    // and index size at 16. Ten payload bytes put the index at 88 + 10 = 98, and it opens with the
    // first entry's name length, hence the patch at 98.
    const std::string good = BuildRawDeltaPak("0123456789", {{"f", 1, 88, 10}});
    std::string version2 = good;
    PatchU32(version2, 4, 2);
    std::string indexBelowHeader = good;
    PatchU32(indexBelowHeader, 12, 87);
    std::string indexPastEnd = good;
    PatchU32(indexPastEnd, 16, 1000);
    std::string hugeIndexSize = good;
    PatchU32(hugeIndexSize, 16, 0xFFFFFFFFu);
    std::string hugeIndexOffset = good;
    PatchU32(hugeIndexOffset, 12, 0xFFFFFFF0u);
    std::string hugeCount = good;
    PatchU32(hugeCount, 8, 0xFFFFFFFFu);
    std::string hugeNameLength = good;
    PatchU32(hugeNameLength, 98, 0xFFFFFFF0u);

    // Range cases probe both ends of the payload, 88 to 98: 89 + 10 = 99 is one too far, 87 lies
    // in the header, and an empty range at 98 is still allowed. In the overflow case 90 + (2^64 -
    // 2) wraps to 88, so a check that simply adds offset and size would accept it.
    const struct {
        const char* label;
        std::string bytes;
        DeltaPakStatus status;
    } cases[] = {
        {"empty", "", DeltaPakStatus::Truncated},
        {"three bytes", "KDP", DeltaPakStatus::Truncated},
        {"other magic", "KPAK" + good.substr(4), DeltaPakStatus::BadMagic},
        {"magic only", "KDPK", DeltaPakStatus::Truncated},
        {"version 2", version2, DeltaPakStatus::BadVersion},
        {"short header", good.substr(0, 87), DeltaPakStatus::Truncated},
        {"index below header", indexBelowHeader, DeltaPakStatus::Truncated},
        {"index past end", indexPastEnd, DeltaPakStatus::Truncated},
        {"index size 4 GiB", hugeIndexSize, DeltaPakStatus::Truncated},
        {"index offset 4 GiB", hugeIndexOffset, DeltaPakStatus::Truncated},
        {"entry count 4 billion", hugeCount, DeltaPakStatus::Truncated},
        {"name longer than file", hugeNameLength, DeltaPakStatus::Truncated},
        {"index cut in size field", good.substr(0, good.size() - 3), DeltaPakStatus::Truncated},
        {"range one past index", BuildRawDeltaPak("0123456789", {{"f", 1, 89, 10}}), DeltaPakStatus::Truncated},
        {"range before payload", BuildRawDeltaPak("0123456789", {{"f", 1, 87, 1}}), DeltaPakStatus::Truncated},
        {"size overflows", BuildRawDeltaPak("0123456789", {{"f", 1, 90, ~0ull - 1}}), DeltaPakStatus::Truncated},
        {"range ends at index", BuildRawDeltaPak("0123456789", {{"f", 1, 98, 0}}), DeltaPakStatus::Ok},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseDeltaPak(c.bytes).status, c.status) << c.label;
    }
}

TEST(DeltaPakTest, LeavesOutEscapingNames) {
    // An escaping name drops only its own entry, removals included, and the file as a whole still
    // parses. The third name contains dots but resolves inside the root, so it stays, spelled as
    // it was.
    const std::string bytes =
        BuildRawDeltaPak("ab", {{"../evil", 1, 88, 1}, {"/etc/passwd", 2, 0, 0}, {"ok/../fine", 1, 89, 1}});
    const DeltaPakParseResult r = ParseDeltaPak(bytes);
    ASSERT_EQ(r.status, DeltaPakStatus::Ok);
    ASSERT_EQ(r.delta.entries.size(), 1u);
    EXPECT_EQ(r.delta.entries[0].name, "ok/../fine");
}

TEST(DeltaPakTest, StatusNamesAndReadU64) {
    EXPECT_STREQ(DeltaPakStatusName(DeltaPakStatus::Ok), "Ok");
    EXPECT_STREQ(DeltaPakStatusName(DeltaPakStatus::BadMagic), "BadMagic");
    EXPECT_STREQ(DeltaPakStatusName(DeltaPakStatus::BadVersion), "BadVersion");
    EXPECT_STREQ(DeltaPakStatusName(DeltaPakStatus::Truncated), "Truncated");
    EXPECT_STREQ(DeltaPakStatusName(DeltaPakStatus::BadParentId), "BadParentId");
    // A value outside the enum has to give a printable string too, so callers can log any status
    // without checking it first.
    EXPECT_STREQ(DeltaPakStatusName(static_cast<DeltaPakStatus>(7)), "?");

    // The guard bytes 0xAA and 0xBB show up in the value if the read starts one byte early or runs
    // one byte late.
    const std::uint8_t bytes[10] = {0xAA, 1, 2, 3, 4, 5, 6, 7, 8, 0xBB};
    std::size_t cursor = 1;
    std::uint64_t value = 0;
    ASSERT_TRUE(ReadU64LE(bytes, cursor, value));
    EXPECT_EQ(value, 0x0807060504030201ull);
    EXPECT_EQ(cursor, 9u);
    // One byte is left at cursor 9, too few for a read, and the failed call must not advance the
    // cursor.
    EXPECT_FALSE(ReadU64LE(bytes, cursor, value));
    EXPECT_EQ(cursor, 9u);
    // With the cursor already past the 10 bytes, an unsigned size minus cursor would wrap to a
    // huge remainder, so the reader has to handle this case before subtracting.
    cursor = 100;
    EXPECT_FALSE(ReadU64LE(bytes, cursor, value));
}

// The fuzzer's seed corpus: ok_* parse, bad_* do not.
TEST(DeltaPakCorpusTest, SeedCorpus) {
    int files = 0;
    for (const auto& item :
         std::filesystem::directory_iterator(std::filesystem::path(KAVO_FUZZ_CORPUS_DIR) / "delta_pak")) {
        const std::string name = item.path().filename().string();
        const std::string bytes = test::ReadTestFile(item.path());
        // Comparing two booleans covers both directions: an ok_ file that fails and a bad_ file
        // that parses are both reported.
        EXPECT_EQ(ParseDeltaPak(bytes).status == DeltaPakStatus::Ok, name.rfind("ok_", 0) == 0) << name;
        ++files;
    }
    // An empty folder would otherwise pass without having parsed anything.
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace kavo::core
