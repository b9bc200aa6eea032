#pragma once

#include <cstdint>
#include <string>

namespace kavo::diagnostics {

/// The record of the crash being reported, reset at the start of every run
/// of the crash handler. The texts the system has no source for stay empty.
struct CrashInfo {
    std::string exceptionType;          // "AccessViolation", "DivideByZero", "StackOverflow", "Unknown (0x..)"
    std::string message;                // "Unhandled exception: " + exceptionType
    std::string callstack;              // always empty
    std::string logTail;                // always empty
    std::uint64_t exceptionAddress = 0; // faulting address; 0 when unknown or the signal was sent
    std::uint32_t threadID = 0;         // kernel thread id of the faulting thread
    std::string osVersion;              // always empty
    std::string gpuName;                // always empty
    std::string engineVersion;          // always empty
    std::uint64_t totalRAM = 0;         // bytes of physical memory, 0 when unknown
    std::uint64_t availableRAM = 0;     // bytes available, 0 when unknown
    std::uint64_t stackFingerprint = 0; // 64-bit FNV-1a over the call stack; 0 without frames
};

}  // namespace kavo::diagnostics
