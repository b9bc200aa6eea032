/*
 * Computes a running CRC-32 by one of two routes that give the same value. Crc32 sends the largest
 * multiple of 16 bytes through carry-less multiply folding when the input has at least 64 bytes
 * and the CPU has the instructions, and leaves the rest to the table loop. Both helpers take and
 * return the raw register, so the second continues where the first stopped.
 */
#include "engine/core/crc32.h"

#include <cpuid.h>
#include <immintrin.h>

#include <array>
#include <atomic>
#include <cstring>

namespace kavo::core {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

// Eight tables for slicing-by-8: table[k][b] is the CRC of byte b followed by
// k zero bytes, so eight input bytes are folded with eight look-ups.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeTables() {
    std::array<std::array<std::uint32_t, 256>, 8> tables{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t c = b;
        for (int bit = 0; bit < 8; ++bit) {
            // In reflected order the bit shifted out is the highest power, so a set one xors in
            // the polynomial. For b = 128 seven shifts bring c to 1 and the eighth makes it
            // 0xEDB88320.
            c = (c & 1u) ? (c >> 1) ^ kPolynomial : c >> 1;
        }
        tables[0][b] = c;
    }
    for (std::uint32_t b = 0; b < 256; ++b) {
        for (int k = 1; k < 8; ++k) {
            // Appending a zero byte is one ordinary table step with input 0, so table k follows
            // from table k - 1; table 0 must be complete first.
            const std::uint32_t prev = tables[k - 1][b];
            tables[k][b] = (prev >> 8) ^ tables[0][prev & 0xFFu];
        }
    }
    return tables;
}

constexpr auto kTables = MakeTables();

// Works on the raw (not complemented) register value.
std::uint32_t UpdateTables(std::uint32_t crc, const std::uint8_t* p, std::size_t size) {
    while (size >= 8) {
        std::uint32_t lo = 0;
        std::uint32_t hi = 0;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        // The register overlaps only the first four bytes. This relies on little-endian loads,
        // which put the first byte in the low bits.
        lo ^= crc;
        // The first byte has seven more after it and takes table 7; the eighth has none and takes
        // table 0.
        crc = kTables[7][lo & 0xFFu] ^ kTables[6][(lo >> 8) & 0xFFu] ^ kTables[5][(lo >> 16) & 0xFFu] ^
              kTables[4][lo >> 24] ^ kTables[3][hi & 0xFFu] ^ kTables[2][(hi >> 8) & 0xFFu] ^
              kTables[1][(hi >> 16) & 0xFFu] ^ kTables[0][hi >> 24];
        p += 8;
        size -= 8;
    }
    while (size-- > 0) {
        crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFFu];
    }
    return crc;
}

// Carry-less multiply folding (the reflected-domain method of Gopal et al.,
// "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ"): four
// 128-bit lanes are folded 64 bytes at a time, then into one lane, then
// reduced to 32 bits with Barrett's method. Needs size >= 64 and a multiple
// of 16; works on the raw register value.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t UpdateClmul(std::uint32_t crc, const std::uint8_t* p,
                                                                     std::size_t size) {
    // The alignment is required by _mm_load_si128, which faults on unaligned addresses; the input
    // is read with the unaligned load instead.
    alignas(16) static constexpr std::uint64_t k1k2[2] = {0x0154442bd4ull, 0x01c6e41596ull};
    alignas(16) static constexpr std::uint64_t k3k4[2] = {0x01751997d0ull, 0x00ccaa009eull};
    alignas(16) static constexpr std::uint64_t k5k0[2] = {0x0163cd6124ull, 0x0000000000ull};
    alignas(16) static constexpr std::uint64_t poly[2] = {0x01db710641ull, 0x01f7011641ull};

    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x00));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x10));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x20));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x30));
    // Xoring the register into the first four bytes carries the CRC of earlier data into this
    // block.
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    p += 64;
    size -= 64;

    while (size >= 64) {
        // 0x00 multiplies the two low halves and 0x11 the two high halves. Both products are xored
        // with the block 64 bytes further on, so each lane moves forward without changing the
        // final remainder.
        const __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        const __m128i x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
        const __m128i x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
        const __m128i x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
        x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
        x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x00)));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x10)));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x20)));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x30)));
        p += 64;
        size -= 64;
    }

    // Four lanes into one.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    // Each step moves the accumulated lane 16 bytes forward onto its neighbour, so the lanes must
    // be taken in input order: x2, x3, x4.
    __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x3), x5);
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x4), x5);

    // At most three 16-byte blocks are left here.
    while (size >= 16) {
        x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
        p += 16;
        size -= 16;
    }

    // 128 bits to 64.
    x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
    // Keeps the low 32 bits of each 64-bit half.
    x3 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_srli_si128(x1, 8);
    x1 = _mm_xor_si128(x1, x2);
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, x3);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);

    // Barrett reduction to 32 bits.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2 = _mm_and_si128(x1, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
    x2 = _mm_and_si128(x2, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool CpuHasClmul() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    // Both bits are needed: the multiply is PCLMUL, and _mm_extract_epi32 is SSE4.1.
    return (ecx & bit_PCLMUL) != 0 && (ecx & bit_SSE4_1) != 0;
}

const bool g_cpuHasClmul = CpuHasClmul();
// Relaxed order is enough, as the flag guards no other data and either route yields the same CRC.
std::atomic<bool> g_hardwareAllowed{true};

}  // namespace

std::uint32_t Crc32(const void* data, std::size_t size, std::uint32_t crc) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Undoes the complement of the previous result, so the raw register resumes; a crc of 0
    // becomes the initial 0xFFFFFFFF.
    std::uint32_t reg = ~crc;
    if (size >= 64 && g_cpuHasClmul && g_hardwareAllowed.load(std::memory_order_relaxed)) {
        // Rounds down to a multiple of 16: for 200 bytes, 192 are folded and 8 go to the tables.
        const std::size_t bulk = size & ~std::size_t{15};
        reg = UpdateClmul(reg, p, bulk);
        p += bulk;
        size -= bulk;
    }
    return ~UpdateTables(reg, p, size);
}

namespace detail {
bool Crc32UsesHardware() { return g_cpuHasClmul && g_hardwareAllowed.load(std::memory_order_relaxed); }
void Crc32AllowHardware(bool allow) { g_hardwareAllowed.store(allow, std::memory_order_relaxed); }
}  // namespace detail

}  // namespace kavo::core
