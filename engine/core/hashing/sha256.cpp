/*
 * Computes SHA-256 digests of memory, of data that arrives in pieces, and of the start of a file.
 * Sha256Update gathers input into 64-byte blocks inside the caller's context, and Sha256Finish
 * pads the last one and writes the state out as bytes. Both pass blocks to Compress, which chooses
 * the SHA instructions or the portable rounds on each call; the two produce the same state, so the
 * choice may change in the middle of a hash. A hash keeps its progress in its context, and a
 * context must not be updated from two threads at once.
 */
#include "engine/core/hashing/sha256.h"

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kavo::core {
namespace {

// One constant per round, in round order. CompressSha loads them four at a time, so they must stay
// tightly packed.
constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
};

// `n` must be from 1 to 31: with 0 the left shift would be by 32, which is undefined.
inline std::uint32_t Rotr(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

// Builds the word byte by byte, so the result doesn't depend on the host's byte order or on
// alignment. Widening before the shift keeps the top byte out of a signed int's sign bit.
inline std::uint32_t LoadBe32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

// Portable block function: 64 rounds over each 64-byte block.
void CompressPortable(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) {
    for (; blocks > 0; --blocks, data += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            w[i] = LoadBe32(data + 4 * i);
        }
        // Each word is made from those 16, 15, 7 and 2 places back, so the loop must run upwards.
        // The additions are meant to wrap at 32 bits.
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t s1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
            const std::uint32_t ch = (e & f) ^ (~e & g);
            const std::uint32_t t1 = h + s1 + ch + kRoundConstants[i] + w[i];
            const std::uint32_t s0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
            const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            const std::uint32_t t2 = s0 + maj;
            // The variables move down one place, from h back to a, so that each is copied before
            // it is overwritten. Only `e` and `a` receive newly mixed values.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // The block's result is added to the state it started from, which chains each block to
        // those before it.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

// Block function on the CPU's SHA extensions. The state is kept as the two
// lane groups the instructions work on (ABEF and CDGH); each sha256rnds2 runs
// two rounds, and msg1/msg2 expand the schedule four words at a time.
__attribute__((target("sha,sse4.1"))) void CompressSha(std::uint32_t state[8], const std::uint8_t* data,
                                                       std::size_t blocks) {
    // Reverses the bytes inside each 32-bit word, as LoadBe32 does for one word: input bytes 61 62
    // 63 80 become 0x61626380.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    const __m128i* k = reinterpret_cast<const __m128i*>(kRoundConstants);

    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    tmp = _mm_shuffle_epi32(tmp, 0xB1);                // CDAB
    state1 = _mm_shuffle_epi32(state1, 0x1B);          // EFGH
    // The lane notes read from the highest lane down. This line needs EFGH from `state1`, so it
    // must come before the blend that replaces it.
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);  // ABEF
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);       // CDGH

    for (; blocks > 0; --blocks, data += 64) {
        // The rounds overwrite both registers, and the starting values are needed for the addition
        // after the last round.
        const __m128i abefSave = state0;
        const __m128i cdghSave = state1;
        __m128i msg;
        __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 0)), byteSwap);
        __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16)), byteSwap);
        __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 32)), byteSwap);
        __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 48)), byteSwap);

// Four rounds on schedule word group `cur`; when asked, finishes the next
// group (`next` += alignr(cur, prev) then msg2) and starts the one after
// (`prev` = msg1(prev, cur)).
#define KAVO_SHA_ROUNDS(i, cur, prev, next, doMsg2, doMsg1) \
    msg = _mm_add_epi32(cur, _mm_loadu_si128(k + (i)));     \
    state1 = _mm_sha256rnds2_epu32(state1, state0, msg);    \
    if (doMsg2) {                                           \
        tmp = _mm_alignr_epi8(cur, prev, 4);                \
        next = _mm_add_epi32(next, tmp);                    \
        next = _mm_sha256msg2_epu32(next, cur);             \
    }                                                       \
    msg = _mm_shuffle_epi32(msg, 0x0E);                     \
    state0 = _mm_sha256rnds2_epu32(state0, state1, msg);    \
    if (doMsg1) {                                           \
        prev = _mm_sha256msg1_epu32(prev, cur);             \
    }

        // The first argument counts groups of four rounds, and m0 to m3 rotate through the roles.
        // For words 16 to 19, group 1 applies msg1 to m0, then group 3 adds words 9 to 12 and
        // applies msg2, just before group 4 uses them. The first three groups finish nothing
        // because the loaded words serve rounds 0 to 15, and the last three start nothing because
        // no group follows 15.
        KAVO_SHA_ROUNDS(0, m0, m3, m1, false, false)
        KAVO_SHA_ROUNDS(1, m1, m0, m2, false, true)
        KAVO_SHA_ROUNDS(2, m2, m1, m3, false, true)
        KAVO_SHA_ROUNDS(3, m3, m2, m0, true, true)
        KAVO_SHA_ROUNDS(4, m0, m3, m1, true, true)
        KAVO_SHA_ROUNDS(5, m1, m0, m2, true, true)
        KAVO_SHA_ROUNDS(6, m2, m1, m3, true, true)
        KAVO_SHA_ROUNDS(7, m3, m2, m0, true, true)
        KAVO_SHA_ROUNDS(8, m0, m3, m1, true, true)
        KAVO_SHA_ROUNDS(9, m1, m0, m2, true, true)
        KAVO_SHA_ROUNDS(10, m2, m1, m3, true, true)
        KAVO_SHA_ROUNDS(11, m3, m2, m0, true, true)
        KAVO_SHA_ROUNDS(12, m0, m3, m1, true, true)
        KAVO_SHA_ROUNDS(13, m1, m0, m2, true, false)
        KAVO_SHA_ROUNDS(14, m2, m1, m3, true, false)
        KAVO_SHA_ROUNDS(15, m3, m2, m0, false, false)
#undef KAVO_SHA_ROUNDS

        state0 = _mm_add_epi32(state0, abefSave);
        state1 = _mm_add_epi32(state1, cdghSave);
    }

    // Undoes the regrouping so that `a` lands in the lowest lane and is stored at state[0]. The
    // blend must read `state1` before the last alignr replaces it.
    tmp = _mm_shuffle_epi32(state0, 0x1B);        // FEBA
    state1 = _mm_shuffle_epi32(state1, 0xB1);     // DCHG
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);  // DCBA
    state1 = _mm_alignr_epi8(state1, tmp, 8);     // HGFE
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), state1);
}

bool CpuHasShaExtensions() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 7, which holds the SHA bit, may be queried only if the CPU reports that it exists.
    if (__get_cpuid_max(0, nullptr) < 7) {
        return false;
    }
    __cpuid(1, eax, ebx, ecx, edx);
    // These flags are taken out now because the leaf 7 query overwrites the same registers.
    // CompressSha needs SSSE3 for its byte shuffle and alignr, and SSE4.1 for its blends.
    const bool ssse3 = (ecx & bit_SSSE3) != 0;
    const bool sse41 = (ecx & bit_SSE4_1) != 0;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    const bool sha = (ebx & bit_SHA) != 0;
    return ssse3 && sse41 && sha;
}

// Set during static initialisation. A hash run earlier, from another file's initialiser, sees
// false and takes the portable path, with the same digest.
const bool g_cpuHasSha = CpuHasShaExtensions();
// Relaxed access is enough, since the flag only selects between equal functions and publishes no
// other data.
std::atomic<bool> g_hardwareAllowed{true};

void Compress(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) {
    if (g_cpuHasSha && g_hardwareAllowed.load(std::memory_order_relaxed)) {
        CompressSha(state, data, blocks);
    } else {
        CompressPortable(state, data, blocks);
    }
}

}  // namespace

// Between calls `blockUsed` stays below 64. With 60 bytes held and 200 arriving, 4 complete the
// block, 192 are hashed as three blocks and 4 are kept.
void Sha256Update(Sha256Context& context, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    context.byteCount += size;
    // Held bytes come earlier in the message, so their block must be completed and hashed before
    // any new whole block.
    if (context.blockUsed > 0) {
        const std::size_t take = std::min<std::size_t>(64 - context.blockUsed, size);
        std::memcpy(context.block + context.blockUsed, bytes, take);
        context.blockUsed += static_cast<std::uint32_t>(take);
        bytes += take;
        size -= take;
        if (context.blockUsed < 64) {
            return;
        }
        Compress(context.state, context.block, 1);
        context.blockUsed = 0;
    }
    // Whole blocks go straight from the caller's buffer.
    const std::size_t blocks = size / 64;
    if (blocks > 0) {
        Compress(context.state, bytes, blocks);
        bytes += blocks * 64;
        size -= blocks * 64;
    }
    // The held block is empty by now, so the rest goes to its start.
    if (size > 0) {
        std::memcpy(context.block, bytes, size);
        context.blockUsed = static_cast<std::uint32_t>(size);
    }
}

// Pads the message and hashes the last one or two blocks. The chaining state and byte count aren't
// reset, so another message needs a new context.
Sha256Digest Sha256Finish(Sha256Context& context) {
    const std::uint64_t bitCount = context.byteCount * 8;
    // There is room for this marker because at most 63 bytes are held.
    context.block[context.blockUsed++] = 0x80;
    // The last 8 bytes of the block are for the bit length. A 55-byte message reaches 56 with the
    // marker and fits in one block; a 56-byte one reaches 57 and needs a second.
    if (context.blockUsed > 56) {
        std::memset(context.block + context.blockUsed, 0, 64 - context.blockUsed);
        Compress(context.state, context.block, 1);
        context.blockUsed = 0;
    }
    std::memset(context.block + context.blockUsed, 0, 56 - context.blockUsed);
    for (int i = 0; i < 8; ++i) {
        // The length is written highest byte first.
        context.block[56 + i] = static_cast<std::uint8_t>(bitCount >> (56 - 8 * i));
    }
    Compress(context.state, context.block, 1);
    context.blockUsed = 0;

    Sha256Digest digest{};
    for (int i = 0; i < 8; ++i) {
        digest[4 * i + 0] = static_cast<std::uint8_t>(context.state[i] >> 24);
        digest[4 * i + 1] = static_cast<std::uint8_t>(context.state[i] >> 16);
        digest[4 * i + 2] = static_cast<std::uint8_t>(context.state[i] >> 8);
        digest[4 * i + 3] = static_cast<std::uint8_t>(context.state[i]);
    }
    return digest;
}

Sha256Digest Sha256(const void* data, std::size_t size) {
    Sha256Context context;
    // Empty input skips the update, so `data` may be null then; the digest comes from the padding
    // block alone.
    if (size > 0) {
        Sha256Update(context, data, size);
    }
    return Sha256Finish(context);
}

std::string Sha256ToHex(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(64, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // The high half of the byte comes first: 0xAB gives "ab".
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 0x0F];
    }
    return hex;
}

// Hashes only the first `byteCount` bytes, and a longer file is accepted. Zero gives the digest of
// empty input, though the file must still open. `outDigest` is written only on success.
bool Sha256File(std::string_view path, std::uint64_t byteCount, Sha256Digest& outDigest) {
    // The view may lack a terminating zero, so fopen gets a copy. The pointer closes the file on
    // every return path.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(std::string(path).c_str(), "rb"), &std::fclose);
    if (!file) {
        return false;
    }
    Sha256Context context;
    std::uint8_t chunk[8192];
    std::uint64_t remaining = byteCount;
    while (remaining > 0) {
        // The minimum is taken in 64 bits before narrowing, so a large count isn't cut short. For
        // 10000 bytes the requests are 8192 and then 1808.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, remaining));
        const std::size_t got = std::fread(chunk, 1, want, file.get());
        if (got == 0) {
            return false;  // the file is shorter than asked, or a read error
        }
        Sha256Update(context, chunk, got);
        // Counts what was really read, so a short read just leads to another pass.
        remaining -= got;
    }
    outDigest = Sha256Finish(context);
    return true;
}

namespace detail {
bool Sha256UsesHardware() {
    return g_cpuHasSha && g_hardwareAllowed.load(std::memory_order_relaxed);
}
// Allowing hardware has no effect on a CPU without the extensions. A Compress call already running
// keeps the path it chose.
void Sha256AllowHardware(bool allow) {
    g_hardwareAllowed.store(allow, std::memory_order_relaxed);
}
}  // namespace detail

}  // namespace kavo::core
