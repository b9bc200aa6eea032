// libFuzzer target: a pak file from outside (a download, a mod) is opened,
// every entry read (LZ4 and CRC-32 included) and its signature checked.
// Any crash, sanitizer report, hang or huge allocation is a finding.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/files/pak_reader.h"
#include "engine/core/files/pak_signature.h"

namespace {

const std::string& ScratchPath() {
    static const std::string path = [] {
        std::string pattern = "/tmp/kavo_fuzz_pak_XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0) {
            ::close(fd);
        }
        std::atexit([] { std::remove(ScratchPath().c_str()); });
        return pattern;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = ScratchPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    kavo::core::PakReader reader;
    if (reader.Open(path)) {
        for (const std::string& name : reader.ListEntries()) {
            if (const kavo::core::PakEntry* entry = reader.Find(name)) {
                (void)kavo::core::ReadPakEntry(path, *entry);
            }
        }
    }
    (void)kavo::core::VerifyPakSignature(path);
    return 0;
}
