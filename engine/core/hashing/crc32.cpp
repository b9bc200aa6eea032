#include "engine/core/hashing/crc32.h"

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
            c = (c & 1u) ? (c >> 1) ^ kPolynomial : c >> 1;
        }
        tables[0][b] = c;
    }
    for (std::uint32_t b = 0; b < 256; ++b) {
        for (int k = 1; k < 8; ++k) {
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
        lo ^= crc;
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
// "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ"). A 128-bit
// lane is moved D bits further along the message by multiplying its low and
// high halves with (x^(D+32) mod P) and (x^(D-32) mod P), bit-reflected and
// shifted left by one, and adding (xor) the halves to the data D bits on.
// All functions here work on the raw (not complemented) register value.

// Folds the 128-bit remainder through the remaining whole 16-byte blocks,
// then reduces it to 32 bits (128 -> 64 bits, then Barrett's method).
__attribute__((target("pclmul,sse4.1"))) std::uint32_t FinishClmul(__m128i x1, const std::uint8_t* p,
                                                                   std::size_t size) {
    alignas(16) static constexpr std::uint64_t k3k4[2] = {0x01751997d0ull, 0x00ccaa009eull};  // D = 128
    alignas(16) static constexpr std::uint64_t k5k0[2] = {0x0163cd6124ull, 0x0000000000ull};
    alignas(16) static constexpr std::uint64_t poly[2] = {0x01db710641ull, 0x01f7011641ull};

    __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    while (size >= 16) {
        const __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
        p += 16;
        size -= 16;
    }

    __m128i x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
    const __m128i x3 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_srli_si128(x1, 8);
    x1 = _mm_xor_si128(x1, x2);
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, x3);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);

    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2 = _mm_and_si128(x1, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
    x2 = _mm_and_si128(x2, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

// Four 128-bit lanes folded 64 bytes at a time. Needs size >= 64 and a
// multiple of 16.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t UpdateClmul(std::uint32_t crc, const std::uint8_t* p,
                                                                   std::size_t size) {
    alignas(16) static constexpr std::uint64_t k1k2[2] = {0x0154442bd4ull, 0x01c6e41596ull};  // D = 512
    alignas(16) static constexpr std::uint64_t k3k4[2] = {0x01751997d0ull, 0x00ccaa009eull};  // D = 128

    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x00));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x10));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x20));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x30));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    p += 64;
    size -= 64;

    while (size >= 64) {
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
    __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x3), x5);
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x4), x5);
    return FinishClmul(x1, p, size);
}

#define KAVO_AVX512_CLMUL_TARGET __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1")))

// One 512-bit register (four lanes) moved D bits on and added to `next`.
KAVO_AVX512_CLMUL_TARGET inline __m512i Fold512(__m512i x, __m512i k, __m512i next) {
    const __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
    const __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
    return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // three-way xor
}

// Sixteen 128-bit lanes in four 512-bit registers, folded 256 bytes at a
// time. Needs size >= 256 and a multiple of 16.
KAVO_AVX512_CLMUL_TARGET std::uint32_t UpdateClmulAvx512(std::uint32_t crc, const std::uint8_t* p, std::size_t size) {
    // The same constant pair in each lane (set, not broadcast: GCC 12's
    // broadcast and extract intrinsics warn about their undefined sources).
    const __m512i fold2048 = _mm512_set_epi64(0x01322d1430ll, 0x011542778all, 0x01322d1430ll, 0x011542778all,
                                              0x01322d1430ll, 0x011542778all, 0x01322d1430ll, 0x011542778all);
    const __m512i fold512 = _mm512_set_epi64(0x01c6e41596ll, 0x0154442bd4ll, 0x01c6e41596ll, 0x0154442bd4ll,
                                             0x01c6e41596ll, 0x0154442bd4ll, 0x01c6e41596ll, 0x0154442bd4ll);

    __m512i x0 = _mm512_loadu_si512(p + 0x00);
    __m512i x1 = _mm512_loadu_si512(p + 0x40);
    __m512i x2 = _mm512_loadu_si512(p + 0x80);
    __m512i x3 = _mm512_loadu_si512(p + 0xC0);
    x0 = _mm512_xor_si512(x0, _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<int>(crc)));
    p += 256;
    size -= 256;
    while (size >= 256) {
        x0 = Fold512(x0, fold2048, _mm512_loadu_si512(p + 0x00));
        x1 = Fold512(x1, fold2048, _mm512_loadu_si512(p + 0x40));
        x2 = Fold512(x2, fold2048, _mm512_loadu_si512(p + 0x80));
        x3 = Fold512(x3, fold2048, _mm512_loadu_si512(p + 0xC0));
        p += 256;
        size -= 256;
    }
    x0 = Fold512(x0, fold512, x1);
    x0 = Fold512(x0, fold512, x2);
    x0 = Fold512(x0, fold512, x3);
    while (size >= 64) {
        x0 = Fold512(x0, fold512, _mm512_loadu_si512(p));
        p += 64;
        size -= 64;
    }

    // The four lanes into the last one: by 384, 256 and 128 bits.
    const __m128i k384 = _mm_set_epi64x(0x0174359406ll, 0x003db1ecdcll);
    const __m128i k256 = _mm_set_epi64x(0x015a546366ll, 0x00f1da05aall);
    const __m128i k128 = _mm_set_epi64x(0x00ccaa009ell, 0x01751997d0ll);
    alignas(64) __m128i lanes[4];
    _mm512_store_si512(lanes, x0);
    const __m128i l0 = lanes[0];
    const __m128i l1 = lanes[1];
    const __m128i l2 = lanes[2];
    __m128i acc = lanes[3];
    acc = _mm_ternarylogic_epi64(acc, _mm_clmulepi64_si128(l0, k384, 0x00), _mm_clmulepi64_si128(l0, k384, 0x11), 0x96);
    acc = _mm_ternarylogic_epi64(acc, _mm_clmulepi64_si128(l1, k256, 0x00), _mm_clmulepi64_si128(l1, k256, 0x11), 0x96);
    acc = _mm_ternarylogic_epi64(acc, _mm_clmulepi64_si128(l2, k128, 0x00), _mm_clmulepi64_si128(l2, k128, 0x11), 0x96);
    return FinishClmul(acc, p, size);
}

bool CpuHasAvx512Clmul() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0, nullptr) < 7 || __get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    if ((ecx & bit_OSXSAVE) == 0) {
        return false;
    }
    // The OS must save the vector and mask registers (XCR0 bits 1, 2, 5, 6, 7).
    unsigned xcrLo = 0, xcrHi = 0;
    __asm__("xgetbv" : "=a"(xcrLo), "=d"(xcrHi) : "c"(0));
    if ((xcrLo & 0xE6u) != 0xE6u) {
        return false;
    }
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & bit_AVX512F) != 0 && (ebx & bit_AVX512VL) != 0 && (ecx & bit_VPCLMULQDQ) != 0;
}

bool CpuHasClmul() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    return (ecx & bit_PCLMUL) != 0 && (ecx & bit_SSE4_1) != 0;
}

const bool g_cpuHasClmul = CpuHasClmul();
const bool g_cpuHasAvx512Clmul = g_cpuHasClmul && CpuHasAvx512Clmul();
std::atomic<detail::Crc32Path> g_pathLimit{detail::Crc32Path::Clmul512};

}  // namespace

std::uint32_t Crc32(const void* data, std::size_t size, std::uint32_t crc) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint32_t reg = ~crc;
    const detail::Crc32Path limit = g_pathLimit.load(std::memory_order_relaxed);
    if (size >= 64 && g_cpuHasClmul && limit != detail::Crc32Path::Tables) {
        const std::size_t bulk = size & ~std::size_t{15};
        const bool wide = bulk >= 256 && g_cpuHasAvx512Clmul && limit == detail::Crc32Path::Clmul512;
        reg = wide ? UpdateClmulAvx512(reg, p, bulk) : UpdateClmul(reg, p, bulk);
        p += bulk;
        size -= bulk;
    }
    return ~UpdateTables(reg, p, size);
}

namespace detail {
Crc32Path Crc32BestPath() {
    return g_cpuHasAvx512Clmul ? Crc32Path::Clmul512 : g_cpuHasClmul ? Crc32Path::Clmul128 : Crc32Path::Tables;
}
void Crc32LimitPath(Crc32Path path) {
    g_pathLimit.store(path, std::memory_order_relaxed);
}
}  // namespace detail

}  // namespace kavo::core
