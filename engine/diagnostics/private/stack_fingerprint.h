#pragma once

#include <cstdint>

namespace kavo::diagnostics {

/// Loads the symbol tables of the modules loaded now and primes the stack
/// walker, so that a crash later only reads what is already in memory. Runs
/// once, at install time, on an ordinary thread.
void PrepareStackFingerprint();

/// The call stack of the interrupted code (`signalContext` is the handler's
/// ucontext_t), starting at the faulting instruction, at most 16 frames,
/// folded into 64-bit FNV-1a: per frame its function name when one is known,
/// else the 8 bytes (little-endian) of its offset inside its module (the
/// absolute address when no module holds it) with the two low bits cleared;
/// then one 0xFF byte. 0 when no frame was captured. Safe in a signal handler
/// once prepared.
[[nodiscard]] std::uint64_t ComputeStackFingerprint(const void* signalContext);

}  // namespace kavo::diagnostics
