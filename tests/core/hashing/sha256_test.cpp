/*
 * Checks SHA-256 against fixed digests, and its two block implementations against each other. A
 * process-wide switch selects between the CPU's instructions and the portable code, so tests that
 * change it must leave hardware enabled for those that follow. The remaining tests cover input fed
 * in pieces, hashing the first bytes of a file, and the hex form.
 */
#include "engine/core/hashing/sha256.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

namespace kavo::core {
namespace {

std::string HexOf(const std::string& text) {
    return Sha256ToHex(Sha256(text.data(), text.size()));
}

// Runs a test body once on the CPU's SHA instructions (when present) and once
// on the portable block function.
template <typename Body>
void ForEachImplementation(Body body) {
    for (const bool hardware : {true, false}) {
        SCOPED_TRACE(hardware ? "hardware" : "portable");
        detail::Sha256AllowHardware(hardware);
        body();
    }
    // The switch outlives the test, so it is restored here. An assertion that fails inside body
    // leaves only body, and this line still runs.
    detail::Sha256AllowHardware(true);
}

TEST(Sha256Test, KnownVectors) {
    ForEachImplementation([] {
        EXPECT_EQ(HexOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        EXPECT_EQ(HexOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        EXPECT_EQ(HexOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
                  "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
        // A million bytes are exactly 15625 blocks of 64, so the padding needs a block of its own.
        EXPECT_EQ(HexOf(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    });
}

// Lengths around the padding boundary: 55 bytes finish in one block, 56..63
// need a second one. Oracle: sha256sum of the same bytes.
TEST(Sha256Test, PaddingBoundaries) {
    // Padding adds at least 9 bytes, a marker byte and an 8-byte length: 55 + 9 fills one block
    // exactly, while 56 + 9 is 65 and spills into a second.
    const struct {
        std::size_t length;
        const char* hex;
    } cases[] = {
        {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    ForEachImplementation([&] {
        for (const auto& c : cases) {
            EXPECT_EQ(HexOf(std::string(c.length, 'a')), c.hex) << c.length;
        }
    });
}

TEST(Sha256Test, HardwareAndPortableAgreeOnPiecewiseInput) {
    std::mt19937 rng(7);
    std::vector<std::uint8_t> data(70000);
    for (auto& b : data) {
        b = static_cast<std::uint8_t>(rng());
    }
    for (const std::size_t size : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{129}, data.size()}) {
        // The portable digest of the whole buffer is the reference; the pieces below are hashed
        // with hardware allowed.
        detail::Sha256AllowHardware(false);
        const Sha256Digest portable = Sha256(data.data(), size);
        detail::Sha256AllowHardware(true);
        // Fed in uneven pieces, so the block buffer and the direct path mix.
        Sha256Context context;
        // Pieces grow as 1, 4, 13, 40, 121. For 129 bytes the first four leave 58 buffered, and
        // the last is cut to 71: 6 bytes complete the block, 64 form a full one and 1 remains.
        for (std::size_t done = 0, piece = 1; done < size; piece = piece * 3 + 1) {
            const std::size_t take = std::min(piece, size - done);
            Sha256Update(context, data.data() + done, take);
            done += take;
        }
        EXPECT_EQ(Sha256Finish(context), portable) << size;
    }
}

TEST(Sha256Test, FileFormMatchesBufferAndFailsWhenShort) {
    test::TempDir dir;
    std::string content;
    for (int i = 0; i < 20000; ++i) {
        content.push_back(static_cast<char>(i * 31));
    }
    test::WriteTestFile(dir.Path() / "f.bin", content);
    const std::string path = dir / "f.bin";

    Sha256Digest digest{};
    ASSERT_TRUE(Sha256File(path, content.size(), digest));
    EXPECT_EQ(digest, Sha256(content.data(), content.size()));
    // The length may stop inside the file, and only that prefix is hashed. A length beyond the
    // end, as tested below, fails instead of hashing what is there.
    ASSERT_TRUE(Sha256File(path, 8193, digest));
    EXPECT_EQ(digest, Sha256(content.data(), 8193));
    ASSERT_TRUE(Sha256File(path, 0, digest));
    EXPECT_EQ(digest, Sha256(nullptr, 0));

    EXPECT_FALSE(Sha256File(path, content.size() + 1, digest));
    EXPECT_FALSE(Sha256File(dir / "missing.bin", 1, digest));
}

TEST(Sha256Test, HexIsLowercaseWithoutSeparators) {
    Sha256Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // The first byte is 0x0a and the last, 31 * 8 + 10 = 258, wraps to 0x02, so both ends need
        // their leading zero kept.
        digest[i] = static_cast<std::uint8_t>(i * 8 + 0x0A);
    }
    EXPECT_EQ(Sha256ToHex(digest), "0a121a222a323a424a525a626a727a828a929aa2aab2bac2cad2dae2eaf2fa02");
}

}  // namespace
}  // namespace kavo::core
