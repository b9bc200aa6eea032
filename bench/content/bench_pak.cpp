// Pak throughput: SHA-256 against OpenSSL, and reading every entry of a pak
// through the VFS (LZ4 and CRC-32 included) against raw LZ4 decompression of
// the same entries held in memory. `ratio` is our time per operation over the
// reference's (below 1: ours is faster).

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/core/files/pak_reader.h"
#include "engine/core/files/pak_writer.h"
#include "engine/core/hashing/sha256.h"
#include "engine/core/files/vfs.h"

namespace {

using Clock = std::chrono::steady_clock;
// 268,435,456 bytes per iteration in both benchmarks. ReportThroughput divides by it, so a
// benchmark that handled another amount would report wrong rates. It must stay a multiple of 1 MiB
// for BM_PakRead to split it into whole entries.
constexpr std::size_t kTotalBytes = 256u << 20;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

/// The best time of ours and of the reference over the iterations, seconds.
struct BestTimes {
    double ours = std::numeric_limits<double>::max();
    double reference = std::numeric_limits<double>::max();

    /// One iteration: ours ran from t0 to t1 (the iteration's manual time),
    /// the reference from t1 to t2.
    void Add(benchmark::State& state, Clock::time_point t0, Clock::time_point t1, Clock::time_point t2) {
        // Only our span becomes the iteration time; the reference's reaches the report solely
        // through the counters.
        state.SetIterationTime(Seconds(t0, t1));
        ours = std::min(ours, Seconds(t0, t1));
        reference = std::min(reference, Seconds(t1, t2));
    }
};

/// The bytes processed, and the best time of ours against the reference's
/// over kTotalBytes: `ratio`, `ours_GBps` and the reference's rate as
/// `referenceRate`.
void ReportThroughput(benchmark::State& state, const BestTimes& best, const char* referenceRate) {
    // The library's own byte rate covers all iterations, while the counters below use the fastest
    // one, so the two can differ. GB here means 1e9 bytes: a best time of 0.25 s gives about 1.07.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotalBytes));
    state.counters["ratio"] = best.ours / best.reference;
    state.counters["ours_GBps"] = kTotalBytes / best.ours / 1e9;
    state.counters[referenceRate] = kTotalBytes / best.reference / 1e9;
}

std::vector<std::uint8_t> RandomBytes(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    std::mt19937_64 rng(42);
    // Writes whole 8-byte words, so a tail of size % 8 bytes stays zero: size 20 fills 16 and
    // leaves 4. Adding to i rather than subtracting from size keeps sizes below 8 from wrapping
    // round.
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t v = rng();
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&v), 8, data.data() + i);
    }
    return data;
}

// Asset-like bytes that LZ4 shrinks to about half: runs of words from a small
// vocabulary mixed with random numbers.
std::vector<std::uint8_t> AssetLikeBytes(std::size_t size, std::uint32_t seed) {
    static const char* kWords[] = {"vertex",   "normal",   "tangent",  "material", "texture", "albedo",    "roughness",
                                   "metallic", "position", "rotation", "scale",    "entity",  "component", "\"name\": ",
                                   "{",        "}",        "[",        "]",        ", ",      "\n    "};
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out;
    // The loop overshoots by at most 9 bytes: it can start a pass at size - 1, the longest word
    // has 9 characters, and a space follows. The spare 32 bytes therefore avoid a reallocation.
    out.reserve(size + 32);
    while (out.size() < size) {
        if (rng() % 3 == 0) {
            // Values run from -50000 to 49999: a draw of 12345 becomes "-37655." and one more
            // random digit follows the point.
            const std::string number = std::to_string(static_cast<int>(rng() % 100000) - 50000) + ".";
            out.insert(out.end(), number.begin(), number.end());
            out.push_back(static_cast<std::uint8_t>('0' + rng() % 10));
        } else {
            const char* w = kWords[rng() % (sizeof kWords / sizeof kWords[0])];
            out.insert(out.end(), w, w + std::char_traits<char>::length(w));
        }
        out.push_back(' ');
    }
    // This may cut the last token short, but the exact size is what lets BM_PakRead compare its
    // byte count with kTotalBytes.
    out.resize(size);
    return out;
}

void BM_Sha256(benchmark::State& state) {
    const std::vector<std::uint8_t> data = RandomBytes(kTotalBytes);
    BestTimes best;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const kavo::core::Sha256Digest digest = kavo::core::Sha256(data.data(), data.size());
        const auto t1 = Clock::now();
        unsigned char ref[EVP_MAX_MD_SIZE];
        unsigned int refSize = 0;
        EVP_Digest(data.data(), data.size(), ref, &refSize, EVP_sha256(), nullptr);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(digest);
        benchmark::DoNotOptimize(ref);
        // Compared after t2, outside both spans. The size test comes first so that std::equal
        // reads only bytes OpenSSL wrote.
        if (refSize != digest.size() || !std::equal(digest.begin(), digest.end(), ref)) {
            state.SkipWithError("digest differs from OpenSSL");
            return;
        }
        best.Add(state, t0, t1, t2);
    }
    ReportThroughput(state, best, "openssl_GBps");
    state.SetLabel(kavo::core::detail::Sha256UsesHardware() ? "SHA extensions" : "portable");
}
BENCHMARK(BM_Sha256)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_PakRead(benchmark::State& state) {
    constexpr std::size_t kEntrySize = 1u << 20;
    constexpr std::size_t kEntries = kTotalBytes / kEntrySize;

    std::string dirPattern = "/tmp/kavo_bench_pak_XXXXXX";
    if (::mkdtemp(dirPattern.data()) == nullptr) {
        state.SkipWithError("cannot create a temporary directory");
        return;
    }
    const std::filesystem::path dir(dirPattern);
    const std::string pakPath = (dir / "bench.pak").string();

    std::vector<std::string> names;
    {
        kavo::core::PakWriter writer;
        writer.SetSign(false);
        // The index is the seed, so the entries differ from one another yet come out the same in
        // every run.
        for (std::size_t i = 0; i < kEntries; ++i) {
            names.push_back("Assets/chunk_" + std::to_string(i) + ".bin");
            writer.AddBytes(names.back(), AssetLikeBytes(kEntrySize, static_cast<std::uint32_t>(i)));
        }
        if (!writer.Write(pakPath)) {
            state.SkipWithError("cannot write the pak");
            std::filesystem::remove_all(dir);
            return;
        }
    }

    kavo::core::VFS vfs;
    // The VFS serves the timed reads; this separate reader only supplies the offsets and stored
    // sizes used to copy the entries out of the file.
    kavo::core::PakReader reader;
    if (!vfs.MountPak(pakPath) || !reader.Open(pakPath)) {
        state.SkipWithError("cannot open the pak");
        std::filesystem::remove_all(dir);
        return;
    }
    // The reference decompresses the same stored bytes from memory.
    std::vector<std::vector<char>> stored;
    std::uint64_t storedTotal = 0;
    {
        std::FILE* file = std::fopen(pakPath.c_str(), "rb");
        for (const std::string& name : names) {
            const kavo::core::PakEntry* entry = reader.Find(name);
            // Sized by storedSize, not kEntrySize, because the bytes are copied as they lie in the
            // file. Loading them here keeps disk access out of the reference's span.
            std::vector<char> bytes(entry->storedSize);
            std::fseek(file, static_cast<long>(entry->offset), SEEK_SET);
            if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
                state.SkipWithError("short read");
            }
            storedTotal += bytes.size();
            stored.push_back(std::move(bytes));
        }
        std::fclose(file);
    }
    // One buffer of a full entry serves every decompression, so the reference loop allocates no
    // output while timed, whereas ReadFile returns a vector per entry.
    std::vector<char> output(kEntrySize);

    BestTimes best;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::size_t read = 0;
        for (const std::string& name : names) {
            const std::optional<std::vector<std::uint8_t>> bytes = vfs.ReadFile(name);
            // A failed read adds nothing, so the total falls short of kTotalBytes and the check
            // after t2 catches it.
            read += bytes ? bytes->size() : 0;
            benchmark::DoNotOptimize(bytes);
        }
        const auto t1 = Clock::now();
        for (const std::vector<char>& bytes : stored) {
            const int n = LZ4_decompress_safe(bytes.data(), output.data(), static_cast<int>(bytes.size()),
                                              static_cast<int>(output.size()));
            benchmark::DoNotOptimize(n);
            // Makes the compiler treat output as read, so the decompressed bytes count as used
            // before the next entry overwrites them.
            benchmark::ClobberMemory();
        }
        const auto t2 = Clock::now();
        // Leaves by break rather than return, so the temporary folder is still removed below.
        if (read != kTotalBytes) {
            state.SkipWithError("a VFS read failed");
            break;
        }
        best.Add(state, t0, t1, t2);
    }
    ReportThroughput(state, best, "lz4_GBps");
    // Stored size over original size: 134,217,728 stored bytes would give 0.5.
    state.counters["stored_ratio"] = static_cast<double>(storedTotal) / kTotalBytes;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PakRead)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
