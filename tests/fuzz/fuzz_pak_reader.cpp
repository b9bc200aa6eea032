// Fuzz target: a pak file from outside (a download, a mod) is opened, every
// entry read (LZ4 and CRC-32 included) and its signature checked.
// Any crash, sanitizer report, hang or huge allocation is a finding.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/files/pak_reader.h"
#include "engine/core/files/pak_signature.h"
#include "tests/fuzz/fuzz_scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = kavo::fuzz::ScratchPath(".pak");
    if (!kavo::fuzz::WriteScratch(path, data, size)) {
        return 0;
    }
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
