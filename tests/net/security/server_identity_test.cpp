/*
 * Checks how a server identity is derived from a 32-byte seed, stored as a line of hex text and
 * read back. A fixed seed gives the expected keys, and files made in a temporary directory then
 * feed ReadFile and LoadFromFile with good, malformed, missing and non-regular input. ReadFile
 * reports a status and fills the identity only on Loaded. The later tests compare permission bits
 * after a load and after SaveToFile, so they rely on POSIX calls such as chmod and mkfifo.
 */
#include "engine/net/security/server_identity.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>

#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::net {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSeedHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// Keeps only the nine permission bits, so the result compares directly with 0600 without the file
// type bits. A failed stat is recorded as a test failure and yields 0, because info starts zeroed.
unsigned FileMode(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
}

TEST(ServerIdentityTest, KeysDeriveFromTheSeedAlone) {
    std::array<std::uint8_t, 32> seed{};
    ASSERT_TRUE(HexToBytes(kSeedHex, seed.data(), seed.size()));
    const ServerIdentity a = ServerIdentity::FromSeed(seed.data());
    const ServerIdentity b = ServerIdentity::FromSeed(seed.data());
    EXPECT_TRUE(a.valid);
    EXPECT_EQ(a.publicKey, b.publicKey);
    EXPECT_EQ(a.secretKey, b.secretKey);
    EXPECT_EQ(a.seed, seed);
    EXPECT_EQ(a.PublicKeyHex().size(), 64u);
    EXPECT_EQ(a.PublicKeyHex(), BytesToHex(a.publicKey.data(), 32));

    // Two generated identities must differ, so Generate cannot be working from a constant seed; a
    // default-constructed identity is not valid.
    const ServerIdentity g1 = ServerIdentity::Generate();
    const ServerIdentity g2 = ServerIdentity::Generate();
    EXPECT_TRUE(g1.valid);
    EXPECT_NE(g1.publicKey, g2.publicKey);
    EXPECT_FALSE(ServerIdentity{}.valid);
}

TEST(ServerIdentityTest, FirstLineMustHoldExactly64HexDigits) {
    test::TempDir dir;
    std::array<std::uint8_t, 32> seed{};
    ASSERT_TRUE(HexToBytes(kSeedHex, seed.data(), seed.size()));
    const ServerIdentity expected = ServerIdentity::FromSeed(seed.data());
    std::string upper = kSeedHex;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    struct Case {
        std::string content;
        IdentityFileStatus status;
    };
    // Trailing carriage returns and spaces on the first line are ignored, and so is whatever
    // follows the newline, but a leading space is not. The length must match exactly: 63 and 65
    // digits both fail, as does a 64-character line ending in zz. The last row is all hex digits
    // with no newline, so only its length rules it out.
    const Case cases[] = {
        {std::string(kSeedHex) + "\n", IdentityFileStatus::Loaded},
        {upper + "\r \n", IdentityFileStatus::Loaded},
        {std::string(kSeedHex) + "\r\r  ", IdentityFileStatus::Loaded},
        {std::string(kSeedHex) + "\nanything else", IdentityFileStatus::Loaded},
        {std::string(kSeedHex).substr(0, 63) + "\n", IdentityFileStatus::Invalid},
        {std::string(kSeedHex) + "0\n", IdentityFileStatus::Invalid},
        {" " + std::string(kSeedHex) + "\n", IdentityFileStatus::Invalid},
        {std::string(kSeedHex).substr(0, 62) + "zz\n", IdentityFileStatus::Invalid},
        {"", IdentityFileStatus::Invalid},
        {std::string(100000, 'a'), IdentityFileStatus::Invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.substr(0, 80));
        const std::string path = dir / "identity.key";
        test::WriteTestFile(path, c.content);
        ServerIdentity identity;
        EXPECT_EQ(ServerIdentity::ReadFile(identity, path), c.status);
        EXPECT_EQ(ServerIdentity::LoadFromFile(identity, path), c.status == IdentityFileStatus::Loaded);
        if (c.status == IdentityFileStatus::Loaded) {
            EXPECT_EQ(identity.publicKey, expected.publicKey);
        } else {
            EXPECT_FALSE(identity.valid);  // left as it was
        }
    }

    ServerIdentity untouched;
    EXPECT_EQ(ServerIdentity::ReadFile(untouched, dir / "missing.key"), IdentityFileStatus::Missing);
    // A directory exists but counts as Unreadable, distinct from both Missing and the NotRegular
    // given for links, pipes and devices.
    fs::create_directories(dir.Path() / "a_directory.key");
    EXPECT_EQ(ServerIdentity::ReadFile(untouched, dir / "a_directory.key"), IdentityFileStatus::Unreadable);
    EXPECT_FALSE(untouched.valid);
}

// Only a regular file is read, without blocking or following a link: a
// named pipe returns at once instead of stalling start-up.
TEST(ServerIdentityTest, LinksPipesAndDevicesAreNotRead) {
    test::TempDir dir;
    const std::string real = dir / "real.key";
    test::WriteTestFile(real, std::string(kSeedHex) + "\n");
    const std::string link = dir / "link.key";
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    const std::string pipe = dir / "pipe.key";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The link points at a well-formed key file, so NotRegular comes from the link itself and not
    // from its target. /dev/zero would supply bytes without end.
    for (const std::string& path : {link, pipe, std::string("/dev/zero")}) {
        ServerIdentity identity;
        // The read runs on its own thread so that a blocking open shows up as a timeout. A future
        // from std::async waits for its task when destroyed, so a stuck reader has to be released
        // before FAIL leaves the function.
        auto read = std::async(std::launch::async, [&] { return ServerIdentity::ReadFile(identity, path); });
        if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Release a reader stuck on the pipe before failing.
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            ::close(writer);
            FAIL() << path << " blocked";
        }
        EXPECT_EQ(read.get(), IdentityFileStatus::NotRegular) << path;
        EXPECT_FALSE(identity.valid) << path;
    }
}

// A key file that other users may read is made owner-only when loaded.
TEST(ServerIdentityTest, KeyFileOpenToOthersIsTightened) {
    test::TempDir dir;
    const std::string path = dir / "server_identity.key";
    for (const unsigned mode : {0644u, 0640u, 0604u, 0660u, 0600u, 0400u}) {
        test::LogCapture log;
        test::WriteTestFile(path, std::string(kSeedHex) + "\n");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ServerIdentity identity;
        EXPECT_EQ(ServerIdentity::ReadFile(identity, path), IdentityFileStatus::Loaded);
        // Only group and other bits count: 0640 & 077 is 040, so the file goes to 0600, while 0400
        // & 077 is 0, so the mode stays 0400 and nothing is logged.
        const bool open = (mode & 077) != 0;
        EXPECT_EQ(FileMode(path), open ? 0600u : mode) << std::oct << mode;
        char octal[8];
        std::snprintf(octal, sizeof octal, "%03o", mode);
        EXPECT_EQ(log.Has("Server identity " + path + " was open to other users (mode " + octal +
                          "); permissions tightened to 0600"),
                  open)
            << octal;
        std::filesystem::remove(path);
    }
}

TEST(ServerIdentityTest, SavedFileIsOwnerOnlyAndLoadsBack) {
    test::TempDir dir;
    EXPECT_FALSE(ServerIdentity{}.SaveToFile(dir / "never.key"));
    EXPECT_FALSE(fs::exists(dir / "never.key"));

    const ServerIdentity identity = ServerIdentity::Generate();
    // Net/sub does not exist yet, so the save has to create the missing parent directories.
    const std::string path = dir / "Net/sub/server_identity.key";
    ASSERT_TRUE(identity.SaveToFile(path));
    EXPECT_EQ(FileMode(path), 0600u);
    // Only the seed is stored, as 64 hex digits and a newline; loading derives the keys from it
    // again.
    EXPECT_EQ(test::ReadTestFile(path), BytesToHex(identity.seed.data(), 32) + "\n");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    ServerIdentity loaded;
    ASSERT_TRUE(ServerIdentity::LoadFromFile(loaded, path));
    EXPECT_EQ(loaded.publicKey, identity.publicKey);

    // Replacing a file that others could read leaves an owner-only one.
    const std::string loose = dir / "loose.key";
    test::WriteTestFile(loose, "old");
    ASSERT_EQ(::chmod(loose.c_str(), 0644), 0);
    ASSERT_TRUE(identity.SaveToFile(loose));
    EXPECT_EQ(FileMode(loose), 0600u);

    // A parent that is a file: nothing can be written.
    test::WriteTestFile(dir / "blocker", "x");
    EXPECT_FALSE(identity.SaveToFile(dir / "blocker/server_identity.key"));
}

}  // namespace
}  // namespace kavo::net
