#pragma once
// A per-process scratch file for fuzz targets whose reader takes a path: the
// input is written there before each run and the file removed at exit.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kavo::fuzz {

/// The scratch file's path (made once, with the given suffix, in memory
/// under /dev/shm when the machine has it, else under /tmp).
inline const std::string& ScratchPath(const char* suffix = "") {
    static const std::string path = [suffix] {
        const char* folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(folder) + "/kavo_fuzz_XXXXXX" + suffix;
        const int fd = ::mkstemps(pattern.data(), static_cast<int>(std::string(suffix).size()));
        if (fd < 0) {
            std::abort();
        }
        ::close(fd);
        std::atexit([] { std::remove(ScratchPath().c_str()); });
        return pattern;
    }();
    return path;
}

/// Replaces the scratch file's content with the input; false when it cannot be written.
inline bool WriteScratch(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

}  // namespace kavo::fuzz
