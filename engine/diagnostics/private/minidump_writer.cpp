/*
 * Builds a minidump of a crashed thread in two passes: it first computes the file offset of each
 * record, then writes the records in that same order. PrepareMinidump runs beforehand and leaves
 * the executable's path, kernel text and processor facts in globals. WriteMinidump later lists the
 * loaded modules into g_modules, works out the offsets from string and build id lengths, and sends
 * the bytes through DumpFile. Small records go through DumpFile's buffer, while stack and code
 * bytes go straight from process memory to the descriptor. The offset DumpFile counts is compared
 * with the computed layout, so the size constants, the layout and the write order have to change
 * together.
 */
#include "engine/diagnostics/private/minidump_writer.h"

#include <cpuid.h>
#include <elf.h>
#include <link.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

#include "engine/core/platform/signal_stack.h"
#include "engine/diagnostics/private/fixed_text.h"

namespace kavo::diagnostics {
namespace {

constexpr std::uint32_t kSignature = 0x504d444d;  // "MDMP"
constexpr std::uint32_t kVersion = 0xa793;
constexpr std::uint32_t kThreadListStream = 3;
constexpr std::uint32_t kModuleListStream = 4;
constexpr std::uint32_t kMemoryListStream = 5;
constexpr std::uint32_t kExceptionStream = 6;
constexpr std::uint32_t kSystemInfoStream = 7;
// Must equal the number of directory entries WriteMinidump writes, since the offset of the first
// record after the directory is derived from it: 32 + 5 * 12 = 92.
constexpr std::uint32_t kStreamCount = 5;
constexpr std::uint16_t kArchitectureAmd64 = 9;
constexpr std::uint32_t kPlatformLinux = 0x8201;
constexpr std::uint32_t kCvSignatureElfBuildId = 0x4270454c;  // "BpEL"
// CONTEXT_AMD64 | CONTROL | INTEGER | SEGMENTS | FLOATING_POINT
constexpr std::uint32_t kContextFlags = 0x0010000f;

// These sizes must match the bytes the writing code emits for each record. All are multiples of 4,
// so only strings and build ids, whose lengths vary, need padding after them.
constexpr std::uint32_t kHeaderSize = 32;
constexpr std::uint32_t kDirectoryEntrySize = 12;
constexpr std::uint32_t kSystemInfoSize = 56;
constexpr std::uint32_t kExceptionStreamSize = 168;
constexpr std::uint32_t kContextSize = 1232;
constexpr std::uint32_t kThreadSize = 48;
constexpr std::uint32_t kModuleSize = 108;
constexpr std::uint32_t kMemoryDescriptorSize = 16;

// The x86-64 System V ABI lets a leaf function keep live data in the 128 bytes below the stack
// pointer without moving it, so the dump starts that far down.
constexpr std::uintptr_t kRedZone = 128;
constexpr std::uintptr_t kMaxStackBytes = 256 * 1024;
// Used when the stack pointer does not fit the thread's known bounds. The range may run past the
// mapped stack, which costs only zeros in the file because DumpFile::Memory copes with unmapped
// pages.
constexpr std::uintptr_t kUnknownStackBytes = 64 * 1024;
constexpr std::uintptr_t kCodeBytesAround = 128;

constexpr int kMaxModules = 512;
constexpr std::uint32_t kMaxBuildIdBytes = 64;

// Holds pointers, not copies: name points into the loader's string or g_exePath, and buildId into
// the module's mapped notes. Both must stay valid until WriteMinidump has written them.
struct Module {
    std::uint64_t base = 0;
    std::uint64_t size = 0;
    const char* name = nullptr;
    const unsigned char* buildId = nullptr;
    std::uint32_t buildIdSize = 0;
};

// Filled during a crash (one thread at a time) or at install.
Module g_modules[kMaxModules];
// Also the index of the next free slot. WriteMinidump resets it before each walk, so modules
// loaded since an earlier walk are picked up.
int g_moduleCount = 0;
// Backs the name of the main program's Module entry. If it is empty, that module is left out of
// the list.
char g_exePath[4096] = {};
char g_systemText[512] = {};
std::uint32_t g_majorVersion = 0;
std::uint32_t g_minorVersion = 0;
std::uint32_t g_buildNumber = 0;
std::uint8_t g_processorCount = 0;
std::uint16_t g_processorLevel = 0;
std::uint16_t g_processorRevision = 0;
std::uint32_t g_vendor[3] = {};
std::uint32_t g_versionInformation = 0;
std::uint32_t g_featureInformation = 0;
// One page long because Memory writes up to a page from it in a single WriteAll call; making it
// smaller would read past its end.
const unsigned char kZeros[4096] = {};

// Appends little-endian values to the file through a small buffer, keeping
// the offset so the layout computed up front can be checked.
class DumpFile {
public:
    // Does not close the descriptor. Counting starts at 0 and nothing seeks, so the descriptor
    // must stand at the start of the file for the offsets in the dump to hold.
    explicit DumpFile(int fd) : m_fd(fd) {}

    void U8(std::uint8_t v) { Bytes(&v, 1); }
    void U16(std::uint16_t v) {
        const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        Bytes(b, 2);
    }
    void U32(std::uint32_t v) {
        unsigned char b[4];
        for (int i = 0; i < 4; ++i) {
            b[i] = static_cast<unsigned char>(v >> (8 * i));
        }
        Bytes(b, 4);
    }
    void U64(std::uint64_t v) {
        unsigned char b[8];
        for (int i = 0; i < 8; ++i) {
            b[i] = static_cast<unsigned char>(v >> (8 * i));
        }
        Bytes(b, 8);
    }
    // Size first, then file offset, both 32 bits: the order in which minidump location descriptors
    // are read.
    void Location(std::uint32_t size, std::uint32_t rva) {
        U32(size);
        U32(rva);
    }
    void Zeros(std::size_t count) {
        while (count > 0) {
            const std::size_t n = std::min(count, sizeof kZeros);
            Bytes(kZeros, n);
            count -= n;
        }
    }
    // The outer modulo turns a full step of 4 into none: offset 10 gets (4 - 2) % 4 = 2 zeros,
    // offset 12 gets (4 - 0) % 4 = 0.
    void AlignTo4() { Zeros((4 - m_offset % 4) % 4); }

    void Bytes(const void* data, std::size_t count) {
        const auto* p = static_cast<const unsigned char*>(data);
        while (count > 0) {
            // Flushes only when the buffer is full and more bytes are waiting, so the last bytes
            // stay in memory until Flush or Memory is called.
            if (m_used == sizeof m_buffer) {
                Flush();
            }
            const std::size_t n = std::min(count, sizeof m_buffer - m_used);
            std::memcpy(m_buffer + m_used, p, n);
            m_used += n;
            m_offset += n;
            p += n;
            count -= n;
        }
    }

    /// Process memory, copied by the kernel: a page that is not mapped makes
    /// the write fail with EFAULT instead of faulting here, and is written as
    /// zeros. The raw system call, as a sanitizer's wrapper of write() would
    /// check the bytes (a stack's red zones) and stop the process.
    void Memory(std::uintptr_t address, std::size_t count) {
        // The writes below bypass the buffer, so what it holds must go out first or the file would
        // be out of order. This happens even when count is 0.
        Flush();
        const std::uintptr_t page = 4096;
        while (count > 0 && !m_failed) {
            // Stops each write at a page boundary, so that an unmapped page loses only its own
            // bytes. From address 0x7ff0 the first chunk is at most 4096 - 0xff0 = 16 bytes, and
            // the next starts on a page.
            const std::size_t toPageEnd = page - (address % page);
            const std::size_t chunk = std::min(count, toPageEnd);
            const auto n = static_cast<ssize_t>(::syscall(SYS_write, m_fd, address, chunk));
            if (n > 0) {
                address += static_cast<std::size_t>(n);
                count -= static_cast<std::size_t>(n);
                m_offset += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EFAULT) {
                // Zeros of the same length keep everything after this page at its computed offset.
                WriteAll(kZeros, chunk);
                address += chunk;
                count -= chunk;
                m_offset += chunk;
            } else {
                // Covers a write that returns 0 as well as other errors; retrying on 0 could loop
                // for good.
                m_failed = true;
            }
        }
    }

    void Flush() {
        if (m_used > 0) {
            WriteAll(m_buffer, m_used);
            m_used = 0;
        }
    }

    [[nodiscard]] std::uint64_t Offset() const { return m_offset; }
    [[nodiscard]] bool Failed() const { return m_failed; }

private:
    void WriteAll(const unsigned char* data, std::size_t count) {
        // Continues after short writes. Once m_failed is set, later calls write nothing, so
        // callers can emit a whole record and check Failed once at the end.
        while (count > 0 && !m_failed) {
            const ssize_t n = ::write(m_fd, data, count);
            if (n > 0) {
                data += n;
                count -= static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                m_failed = true;
            }
        }
    }

    int m_fd;
    unsigned char m_buffer[4096];
    std::size_t m_used = 0;
    // Counts bytes accepted, including those still in the buffer and those lost after a failure. A
    // right offset therefore proves the layout, not that the bytes reached the file.
    std::uint64_t m_offset = 0;
    bool m_failed = false;
};

// UTF-8 decoded into code points; a byte that starts no valid sequence reads
// as U+FFFD. Returns the number of bytes used.
std::size_t DecodeUtf8(const unsigned char* s, std::uint32_t& codePoint) {
    const unsigned char lead = s[0];
    int length = 0;
    std::uint32_t value = 0;
    // The smallest code point that needs this sequence length. It rejects overlong forms: C0 80
    // decodes to 0, below 0x80, and so counts as invalid.
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        codePoint = 0xFFFD;
        return 1;
    }
    for (int i = 1; i < length; ++i) {
        // A terminating NUL is not a continuation byte, so a sequence cut off by the end of the
        // string stops here without reading past it. Returning 1 makes the caller resume at the
        // very next byte.
        if ((s[i] & 0xC0) != 0x80) {
            codePoint = 0xFFFD;
            return 1;
        }
        // Each continuation byte adds six bits. For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (s[i] & 0x3F);
    }
    // Surrogates are refused too, because written as single UTF-16 units they would read as halves
    // of a pair.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        codePoint = 0xFFFD;
        return 1;
    }
    codePoint = value;
    return static_cast<std::size_t>(length);
}

std::uint32_t Utf16Units(const char* text) {
    std::uint32_t units = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s != 0) {
        std::uint32_t cp = 0;
        s += DecodeUtf8(s, cp);
        // Must count just as WriteString writes, since the layout is computed from this number.
        // Code points from 0x10000 up take a surrogate pair.
        units += cp >= 0x10000 ? 2 : 1;
    }
    return units;
}

// MINIDUMP_STRING: byte length without the terminator, UTF-16LE, a NUL unit.
std::uint32_t StringBytes(const char* text) {
    // "AB" takes 4 + 2 * 2 + 2 = 10 bytes, which Align4 rounds up to 12 in the layout.
    return 4 + 2 * Utf16Units(text) + 2;
}

void WriteString(DumpFile& file, const char* text) {
    file.U32(2 * Utf16Units(text));
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s != 0) {
        std::uint32_t cp = 0;
        s += DecodeUtf8(s, cp);
        if (cp >= 0x10000) {
            // Splits the code point into two ten-bit halves. 0x1F600 becomes 0xF600, giving the
            // units 0xD83D and 0xDE00.
            cp -= 0x10000;
            file.U16(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            file.U16(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            file.U16(static_cast<std::uint16_t>(cp));
        }
    }
    file.U16(0);
}

constexpr std::uint32_t Align4(std::uint32_t v) {
    return (v + 3) & ~3u;
}

// Walks the ELF notes in the module's mapped image and keeps a pointer to the first GNU build id
// of acceptable length. With none, buildId stays null and buildIdSize 0, and the module's CodeView
// record is just its signature.
void FindBuildId(const dl_phdr_info* info, Module& module) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE) {
            continue;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
        const unsigned char* end = p + ph.p_memsz;
        while (p + sizeof(ElfW(Nhdr)) <= end) {
            ElfW(Nhdr) note;
            // Copied out rather than read through a cast pointer, so the note's alignment in
            // memory does not matter.
            std::memcpy(&note, p, sizeof note);
            const unsigned char* name = p + sizeof note;
            // Name and descriptor are each padded to 4 bytes. A note with a 4-byte name and a
            // 20-byte id spans 12 + 4 + 20 = 36 bytes.
            const unsigned char* desc = name + Align4(note.n_namesz);
            const unsigned char* next = desc + Align4(note.n_descsz);
            if (next > end) {
                break;
            }
            // The name length of 4 includes the NUL, which memcmp compares as well.
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0 &&
                note.n_descsz > 0 && note.n_descsz <= kMaxBuildIdBytes) {
                module.buildId = desc;
                module.buildIdSize = note.n_descsz;
                return;
            }
            p = next;
        }
    }
}

// Callback of dl_iterate_phdr: returning 0 goes on to the next module, anything else ends the
// walk. Modules beyond kMaxModules are dropped, which also keeps the offset arrays in
// WriteMinidump within bounds.
int CollectModule(dl_phdr_info* info, std::size_t, void*) {
    if (g_moduleCount >= kMaxModules) {
        return 1;
    }
    const char* name = info->dlpi_name;
    if (name == nullptr || name[0] == '\0') {
        if (g_moduleCount != 0 || g_exePath[0] == '\0') {
            return 0;  // only the program itself comes without a name
        }
        name = g_exePath;
    }
    // Starts at the maximum so that a module without PT_LOAD segments ends with high <= low and is
    // skipped before it takes a slot.
    std::uint64_t low = ~std::uint64_t{0};
    std::uint64_t high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD) {
            // Rounded down to the page where the mapping starts. Segments at 0x1000 (0x500 bytes)
            // and 0x3e10 (0x300 bytes) give low 0x1000, high 0x4110 and a size of 0x3110.
            low = std::min<std::uint64_t>(low, ph.p_vaddr & ~std::uint64_t{4095});
            high = std::max<std::uint64_t>(high, ph.p_vaddr + ph.p_memsz);
        }
    }
    if (high <= low) {
        return 0;
    }
    Module& module = g_modules[g_moduleCount++];
    module = Module{};
    module.base = info->dlpi_addr + low;
    module.size = high - low;
    // The file name only: a full path tells whoever reads the report the
    // user's account name and folders; the build id identifies the file.
    if (const char* slash = std::strrchr(name, '/'); slash != nullptr && slash[1] != '\0') {
        name = slash + 1;
    }
    module.name = name;
    FindBuildId(info, module);
    return 0;
}

void WriteSystemInfo(DumpFile& file, std::uint32_t csdRva) {
    file.U16(kArchitectureAmd64);
    file.U16(g_processorLevel);
    file.U16(g_processorRevision);
    file.U8(g_processorCount);
    file.U8(1);  // a workstation
    file.U32(g_majorVersion);
    file.U32(g_minorVersion);
    file.U32(g_buildNumber);
    file.U32(kPlatformLinux);
    file.U32(csdRva);
    file.U16(0);  // suite mask
    file.U16(0);
    file.U32(g_vendor[0]);
    file.U32(g_vendor[1]);
    file.U32(g_vendor[2]);
    file.U32(g_versionInformation);
    file.U32(g_featureInformation);
    file.U32(0);
}

// Writes exactly kContextSize bytes whether or not there is a context; missing registers become
// zeros, so the layout does not depend on uc.
void WriteContext(DumpFile& file, const ucontext_t* uc) {
    const greg_t* g = uc != nullptr ? uc->uc_mcontext.gregs : nullptr;
    const auto reg = [&](int index) -> std::uint64_t { return g != nullptr ? static_cast<std::uint64_t>(g[index]) : 0; };
    const _libc_fpstate* fp = uc != nullptr ? uc->uc_mcontext.fpregs : nullptr;
    file.Zeros(6 * 8);  // home slots
    file.U32(kContextFlags);
    file.U32(fp != nullptr ? fp->mxcsr : 0);
    // Linux packs four selectors into this one value, from the low end cs, gs, fs, ss, while the
    // record wants fs before gs. 0x002b000000000033 gives cs 0x33 and ss 0x2b. The value has no ds
    // or es, so those are written as 0.
    const std::uint64_t segments = reg(REG_CSGSFS);
    file.U16(static_cast<std::uint16_t>(segments & 0xFFFF));          // cs
    file.U16(0);                                                        // ds
    file.U16(0);                                                        // es
    file.U16(static_cast<std::uint16_t>((segments >> 32) & 0xFFFF));  // fs
    file.U16(static_cast<std::uint16_t>((segments >> 16) & 0xFFFF));  // gs
    file.U16(static_cast<std::uint16_t>((segments >> 48) & 0xFFFF));  // ss
    file.U32(static_cast<std::uint32_t>(reg(REG_EFL)));
    file.Zeros(6 * 8);  // debug registers
    // The record's order follows the processor's register numbering, which differs from the REG_
    // constants, so the list cannot become a loop over indexes.
    for (int index : {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI, REG_R8, REG_R9, REG_R10,
                      REG_R11, REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP}) {
        file.U64(reg(index));
    }
    // The FXSAVE image is the layout of both sides.
    if (fp != nullptr) {
        static_assert(sizeof(_libc_fpstate) == 512);
        file.Bytes(fp, 512);
    } else {
        file.Zeros(512);
    }
    file.Zeros(26 * 16 + 6 * 8);  // vector registers, vector and debug control
}

}  // namespace

void PrepareMinidump() {
    const ssize_t n = ::readlink("/proc/self/exe", g_exePath, sizeof g_exePath - 1);
    // readlink adds no terminator, hence the byte kept free above. On failure the path becomes
    // empty.
    g_exePath[n > 0 ? n : 0] = '\0';
    utsname names{};
    if (::uname(&names) == 0) {
        FixedText text(g_systemText, sizeof g_systemText);
        text.Append(names.sysname);
        text.Push(' ');
        text.Append(names.release);
        text.Push(' ');
        text.Append(names.version);
        text.Push(' ');
        text.Append(names.machine);
        (void)text.CString();
        std::uint32_t* parts[3] = {&g_majorVersion, &g_minorVersion, &g_buildNumber};
        const char* p = names.release;
        // Reads up to three dotted numbers from the start of the release text: "1.2.3-x" gives 1,
        // 2 and 3. "1.2-x" stops after the second and leaves the build number as it was.
        for (std::uint32_t* part : parts) {
            std::uint32_t value = 0;
            while (*p >= '0' && *p <= '9') {
                value = value * 10 + static_cast<std::uint32_t>(*p++ - '0');
            }
            *part = value;
            if (*p != '.') {
                break;
            }
            ++p;
        }
    }
    // hardware_concurrency may return 0 when the count is unknown, and the field is one byte, so
    // the value is held between 1 and 255.
    g_processorCount = static_cast<std::uint8_t>(std::min(255u, std::max(1u, std::thread::hardware_concurrency())));
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d) != 0) {
        // CPUID leaf 0 spreads the vendor text over EBX, EDX, ECX in that order, not
        // alphabetically.
        g_vendor[0] = b, g_vendor[1] = d, g_vendor[2] = c;
    }
    if (__get_cpuid(1, &a, &b, &c, &d) != 0) {
        g_versionInformation = a;
        g_featureInformation = d;
        const unsigned family = (a >> 8) & 0xF;
        const unsigned model = (a >> 4) & 0xF;
        // The extended family counts only when the base family is 0xF. A signature of 0x00870F10
        // gives 0xF + 0x8 = 23.
        g_processorLevel = static_cast<std::uint16_t>(family == 0xF ? family + ((a >> 20) & 0xFF) : family);
        // The extended model forms the high four bits, for families 6 and 0xF only. In 0x00870F10
        // it is 7 and the base model 1, so the full model is 0x71 and, with stepping 0, the
        // revision is 0x7100.
        const unsigned fullModel = (family == 0x6 || family == 0xF) ? (model | (((a >> 16) & 0xF) << 4)) : model;
        g_processorRevision = static_cast<std::uint16_t>((fullModel << 8) | (a & 0xF));
    }
}

bool WriteMinidump(int fd, const MinidumpCrash& crash) {
    const auto* uc = static_cast<const ucontext_t*>(crash.signalContext);
    g_moduleCount = 0;
    (void)dl_iterate_phdr(&CollectModule, nullptr);

    // The crashing thread's stack from just below its stack pointer (the red
    // zone) upward, and the code around the instruction pointer.
    const std::uintptr_t sp = uc != nullptr ? static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]) : 0;
    // A missing context leaves both addresses 0 and so both memory sizes 0. The dump then still
    // has its full set of streams, with empty memory ranges.
    const std::uintptr_t ip = uc != nullptr ? static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]) : 0;
    const pal::ThreadStackBounds bounds = pal::GetThreadStackBounds();
    std::uintptr_t stackStart = sp > kRedZone ? sp - kRedZone : 0;
    std::uintptr_t stackEnd = stackStart + kUnknownStackBytes;
    // The bounds are trusted only if sp lies inside them or a limited way below, as after an
    // overflow; otherwise sp may be on some other stack and the 64 KB guess stands.
    if (bounds.high > bounds.low && sp >= bounds.low - bounds.guard - kMaxStackBytes && sp < bounds.high) {
        stackStart = std::max(stackStart, bounds.low);  // an overflowed stack points into its guard
        // Keeps the end nearest the stack pointer, where the newest frames are. With high
        // 0x7f0000800000 and sp 0x7f00007ff000, the range starts at 0x7f00007fef80 and ends at
        // high, 0x1080 bytes.
        stackEnd = std::min(bounds.high, stackStart + kMaxStackBytes);
    }
    const std::uint32_t stackSize = sp != 0 ? static_cast<std::uint32_t>(stackEnd - stackStart) : 0;
    // A small ip would wrap below zero, so the range then starts at 0: ip 0x40 still gives 256
    // bytes from address 0. An ip of exactly 0, as after a call through a null pointer, gives no
    // code range.
    const std::uintptr_t codeStart = ip > kCodeBytesAround ? ip - kCodeBytesAround : 0;
    const std::uint32_t codeSize = ip != 0 ? static_cast<std::uint32_t>(2 * kCodeBytesAround) : 0;

    // Layout, in file order.
    const std::uint32_t directoryRva = kHeaderSize;
    const std::uint32_t systemInfoRva = directoryRva + kStreamCount * kDirectoryEntrySize;
    const std::uint32_t csdRva = systemInfoRva + kSystemInfoSize;
    const std::uint32_t exceptionRva = Align4(csdRva + StringBytes(g_systemText));
    const std::uint32_t contextRva = exceptionRva + kExceptionStreamSize;
    const std::uint32_t threadListRva = contextRva + kContextSize;
    const std::uint32_t threadListSize = 4 + kThreadSize;
    const std::uint32_t moduleListRva = threadListRva + threadListSize;
    const std::uint32_t moduleListSize = 4 + kModuleSize * static_cast<std::uint32_t>(g_moduleCount);
    const std::uint32_t memoryListRva = moduleListRva + moduleListSize;
    const std::uint32_t memoryListSize = 4 + 2 * kMemoryDescriptorSize;
    std::uint32_t next = memoryListRva + memoryListSize;
    // These two arrays take 4 KB of stack and DumpFile's buffer another 4 KB, so the stack this
    // runs on needs room for both.
    std::uint32_t nameRva[kMaxModules];
    std::uint32_t cvRva[kMaxModules];
    // All names come first, then all build id records. The two writing loops near the end must
    // keep this order and the same padding.
    for (int i = 0; i < g_moduleCount; ++i) {
        nameRva[i] = next;
        next = Align4(next + StringBytes(g_modules[i].name));
    }
    for (int i = 0; i < g_moduleCount; ++i) {
        cvRva[i] = next;
        next = Align4(next + 4 + g_modules[i].buildIdSize);
    }
    // Raw memory comes last, so its size affects no other record's offset.
    const std::uint32_t stackRva = next;
    const std::uint32_t codeRva = stackRva + stackSize;

    DumpFile file(fd);
    file.U32(kSignature);
    file.U32(kVersion);
    file.U32(kStreamCount);
    file.U32(directoryRva);
    file.U32(0);  // checksum
    file.U32(static_cast<std::uint32_t>(std::time(nullptr)));
    file.U64(0);  // flags: a normal dump

    file.U32(kSystemInfoStream), file.Location(kSystemInfoSize, systemInfoRva);
    file.U32(kExceptionStream), file.Location(kExceptionStreamSize, exceptionRva);
    file.U32(kThreadListStream), file.Location(threadListSize, threadListRva);
    file.U32(kModuleListStream), file.Location(moduleListSize, moduleListRva);
    file.U32(kMemoryListStream), file.Location(memoryListSize, memoryListRva);

    WriteSystemInfo(file, csdRva);
    WriteString(file, g_systemText);
    file.AlignTo4();

    file.U32(crash.threadId);
    file.U32(0);
    file.U32(crash.signal);
    file.U32(static_cast<std::uint32_t>(crash.signalCode));
    file.U64(0);  // no nested record
    // The record's exception address holds the faulting data address; the instruction pointer is
    // found in the context.
    file.U64(crash.faultAddress);
    file.U32(0);  // parameters
    file.U32(0);
    file.Zeros(15 * 8);
    file.Location(kContextSize, contextRva);

    WriteContext(file, uc);

    file.U32(1);
    file.U32(crash.threadId);
    file.U32(0);  // suspend count
    file.U32(0);  // priority class
    file.U32(0);  // priority
    file.U64(0);  // thread environment block
    file.U64(stackStart);
    // The memory list below repeats this range with the same offset, so the stack bytes are stored
    // once and reached from both streams.
    file.Location(stackSize, stackRva);
    file.Location(kContextSize, contextRva);

    file.U32(static_cast<std::uint32_t>(g_moduleCount));
    for (int i = 0; i < g_moduleCount; ++i) {
        const Module& module = g_modules[i];
        file.U64(module.base);
        // The field has 32 bits; a larger module is capped instead of wrapping to a small size.
        file.U32(static_cast<std::uint32_t>(std::min<std::uint64_t>(module.size, 0xFFFFFFFFu)));
        file.U32(0);  // checksum
        file.U32(0);  // time stamp
        file.U32(nameRva[i]);
        file.Zeros(13 * 4);  // version information
        file.Location(4 + module.buildIdSize, cvRva[i]);
        file.Location(0, 0);  // misc record
        file.U64(0);
        file.U64(0);
    }

    file.U32(2);
    file.U64(stackStart);
    file.Location(stackSize, stackRva);
    file.U64(codeStart);
    file.Location(codeSize, codeRva);

    for (int i = 0; i < g_moduleCount; ++i) {
        WriteString(file, g_modules[i].name);
        file.AlignTo4();
    }
    for (int i = 0; i < g_moduleCount; ++i) {
        file.U32(kCvSignatureElfBuildId);
        file.Bytes(g_modules[i].buildId, g_modules[i].buildIdSize);
        file.AlignTo4();
    }
    // Offset includes buffered bytes, so the comparison works before any flush. It must come
    // before the memory writes, whose offsets the records already name.
    if (file.Offset() != stackRva) {
        return false;  // the layout above and the bytes disagree
    }
    file.Memory(stackStart, stackSize);
    file.Memory(codeStart, codeSize);
    file.Flush();
    // Both tests are needed: the offset goes on counting after a failed write, and Failed knows
    // nothing of the layout.
    return !file.Failed() && file.Offset() == static_cast<std::uint64_t>(codeRva) + codeSize;
}

}  // namespace kavo::diagnostics
