/*
 * Multiplies the resident page count the kernel reports by the page size.
 */
#include "engine/diagnostics/resident_memory.h"

#include <unistd.h>

#include <cstdio>

namespace kavo::diagnostics {

std::uint64_t ReadResidentBytes() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) {
        return 0;
    }
    unsigned long long sizePages = 0;
    unsigned long long residentPages = 0;
    // The resident count is the second field, so the first must be read too.
    const int read = std::fscanf(file, "%llu %llu", &sizePages, &residentPages);
    std::fclose(file);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (read != 2 || pageSize <= 0) {
        return 0;
    }
    // For example, 2560 pages of 4096 bytes give 10485760.
    return residentPages * static_cast<std::uint64_t>(pageSize);
}

}  // namespace kavo::diagnostics
