/*
 * Turns a seed into a key pair and moves that seed between memory and a text file. Generating and
 * loading both end in FromSeed, which derives the two keys together and sets the valid flag that
 * SaveToFile requires. Only the seed is written out, so a later load derives the same pair again.
 * Temporary copies of the seed text are wiped as soon as the next form has been made from them.
 */
#include "engine/net/server_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <sodium.h>

namespace kavo::net {

namespace {

// The first line cannot be longer than this and still hold a valid seed
// with a little trailing white space.
constexpr std::size_t kMaxLineRead = 4096;

// A single write may take only part of the text, so the loop resumes at the first unwritten byte:
// if 40 of 65 bytes go out, the next call offers the remaining 25. An interrupted call is retried;
// a zero or any other error gives up.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

ServerIdentity ServerIdentity::FromSeed(const std::uint8_t* seed) {
    (void)EnsureCryptoInitialized();
    ServerIdentity identity;
    std::copy(seed, seed + kKeyBytes, identity.seed.begin());
    crypto_kx_seed_keypair(identity.publicKey.data(), identity.secretKey.data(), identity.seed.data());
    identity.valid = true;
    return identity;
}

ServerIdentity ServerIdentity::Generate() {
    std::array<std::uint8_t, kKeyBytes> seed{};
    RandomBytes(seed.data(), seed.size());
    ServerIdentity identity = FromSeed(seed.data());
    WipeBytes(seed.data(), seed.size());
    return identity;
}

IdentityFileStatus ServerIdentity::ReadFile(ServerIdentity& identity, const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? IdentityFileStatus::Missing : IdentityFileStatus::Unreadable;
    }
    std::string text;
    char buffer[512];
    bool failed = false;
    // The size is checked before each read, so the text can pass the cap by up to 511 bytes. End
    // of file without a line feed is no failure: what was read is still parsed.
    while (text.size() < kMaxLineRead && text.find('\n') == std::string::npos) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            failed = true;
        }
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (failed) {
        return IdentityFileStatus::Unreadable;
    }
    // Without a line feed, find returns npos and substr takes the whole text.
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
        line.pop_back();
    }
    std::array<std::uint8_t, kKeyBytes> seed{};
    WipeBytes(text.data(), text.size());
    const bool decoded = HexToBytes(line, seed.data(), seed.size());
    WipeBytes(line.data(), line.size());
    if (!decoded) {
        return IdentityFileStatus::Invalid;
    }
    // Assigned only after decoding succeeded, so every earlier return leaves the caller's identity
    // untouched.
    identity = FromSeed(seed.data());
    WipeBytes(seed.data(), seed.size());
    return IdentityFileStatus::Loaded;
}

bool ServerIdentity::LoadFromFile(ServerIdentity& identity, const std::string& path) {
    return ReadFile(identity, path) == IdentityFileStatus::Loaded;
}

bool ServerIdentity::SaveToFile(const std::string& path) const {
    if (!valid) {
        return false;
    }
    const std::filesystem::path target(path);
    std::error_code ec;
    if (target.has_parent_path()) {
        std::filesystem::create_directories(target.parent_path(), ec);
    }
    // A fresh temporary file, owner-only from its creation on, renamed over
    // the old one: the secret is never readable by others, and a failed write
    // leaves the previous file whole.
    const std::string temporary = path + ".tmp";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    std::string text = BytesToHex(seed.data(), seed.size()) + "\n";
    // The mode given to open is reduced by the umask, while fchmod sets it exactly. The fsync
    // comes before the rename so that the new name does not point at data not yet flushed.
    bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    WipeBytes(text.data(), text.size());
    // close stands first so that it runs even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) {
        return true;
    }
    ::unlink(temporary.c_str());
    return false;
}

std::string ServerIdentity::PublicKeyHex() const {
    return BytesToHex(publicKey.data(), publicKey.size());
}

}  // namespace kavo::net
