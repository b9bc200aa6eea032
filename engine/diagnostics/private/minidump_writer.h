#pragma once

#include <cstdint>

namespace kavo::diagnostics {

/// What the dump says about the crash.
struct MinidumpCrash {
    std::uint32_t threadId = 0;         // kernel id of the faulting thread
    std::uint32_t signal = 0;           // written as the exception code
    std::int32_t signalCode = 0;        // si_code, written as the exception flags
    std::uint64_t faultAddress = 0;     // 0 for a signal that was sent
    const void* signalContext = nullptr;  // the handler's ucontext_t: registers and stack
};

/// Reads what a dump needs that a crashed process should not look up (the
/// executable's path, the kernel release, the processor). Once, at install.
void PrepareMinidump();

/// Writes a minidump of the faulting thread to `fd` in the documented
/// layout: header, system information (AMD64, Linux), the exception with the
/// thread's register context, the thread list with its stack memory, the
/// module list with build ids, and the memory list (the stack and the code
/// around the instruction pointer). Memory that cannot be read is written as
/// zeros. Uses only system calls and fixed buffers; safe in a signal handler.
/// False when writing the file failed.
[[nodiscard]] bool WriteMinidump(int fd, const MinidumpCrash& crash);

}  // namespace kavo::diagnostics
