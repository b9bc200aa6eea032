#include "engine/net/security/server_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sodium.h>

#include "engine/core/log.h"
#include "engine/core/platform/platform_file.h"

namespace kavo::net {

namespace {

// Far more than the seed line this program writes; a larger file is no
// identity of ours.
constexpr std::uint64_t kMaxFileBytes = 64 * 1024;

// The seed is a secret: a key file that other users may read or write is
// made owner-only, with a line, so an old copy or a careless restore does
// not stay exposed. The file is opened without following a link or blocking.
void TightenPermissions(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        const unsigned mode = info.st_mode & 0777;
        if (::fchmod(fd, S_IRUSR | S_IWUSR) == 0) {
            core::Log(core::LogLevel::Warning, "Network",
                      "Server identity {} was open to other users (mode {:03o}); permissions tightened to 0600", path,
                      mode);
        } else {
            core::Log(core::LogLevel::Warning, "Network",
                      "Server identity {} is open to other users (mode {:03o}) and could not be tightened: {}", path,
                      mode, std::strerror(errno));
        }
    }
    ::close(fd);
}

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
    // Bounded, non-blocking and without following a final link: a pipe, a
    // device or a link planted at the path never stalls or redirects start-up.
    pal::BoundedRead read = pal::ReadFileBounded(path, kMaxFileBytes, /*noFollow=*/true);
    switch (read.status) {
        case pal::ReadStatus::Ok:
            break;
        case pal::ReadStatus::Missing: {
            // Absent, or there but not ours to open (permissions).
            struct stat info {};
            return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT ? IdentityFileStatus::Missing
                                                                        : IdentityFileStatus::Unreadable;
        }
        case pal::ReadStatus::NotRegular:
            return IdentityFileStatus::NotRegular;
        case pal::ReadStatus::TooLarge:
            return IdentityFileStatus::Invalid;  // nothing this large was written by us
        case pal::ReadStatus::Directory:
        case pal::ReadStatus::ReadFailed:
            return IdentityFileStatus::Unreadable;
    }
    std::string& text = read.bytes;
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
    identity = FromSeed(seed.data());
    WipeBytes(seed.data(), seed.size());
    TightenPermissions(path);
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
    bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    WipeBytes(text.data(), text.size());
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
