#include "engine/diagnostics/private/stack_fingerprint.h"

#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <libunwind.h>
#include <ucontext.h>

#include <cstring>

namespace kavo::diagnostics {
namespace {

constexpr int kMaxFrames = 16;
constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// The modules of the process with their symbol tables, read at install time.
// Only read afterwards (from the handler, which runs on one thread at a time).
Dwfl* g_dwfl = nullptr;

// Separate debug files are not looked for: symbols come from each module's
// own tables, so the look-up never touches the network or the debug store.
int NoSeparateDebugInfo(Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*, const char*, GElf_Word,
                        char**) {
    return -1;
}

char* g_debuginfoPath = nullptr;
const Dwfl_Callbacks kCallbacks = {
    dwfl_linux_proc_find_elf,
    NoSeparateDebugInfo,
    nullptr,
    &g_debuginfoPath,
};

int LoadModuleSymbols(Dwfl_Module* module, void**, const char*, Dwarf_Addr start, void*) {
    // Reading the table and one look-up make every lazy step happen now.
    if (dwfl_module_getsymtab(module) > 0) {
        (void)dwfl_module_addrname(module, start);
    }
    return DWARF_CB_OK;
}

void Feed(std::uint64_t& hash, const void* bytes, std::size_t count) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < count; ++i) {
        hash = (hash ^ p[i]) * kFnvPrime;
    }
}

void FeedFrame(std::uint64_t& hash, unw_word_t pc, bool isReturnAddress) {
    // A return address may lie just past the end of its caller (a call as the
    // last instruction); the byte before it belongs to the call.
    const std::uintptr_t lookup = isReturnAddress && pc > 0 ? pc - 1 : pc;
    const char* name = nullptr;
    std::uintptr_t moduleBase = 0;
    if (g_dwfl != nullptr) {
        if (Dwfl_Module* module = dwfl_addrmodule(g_dwfl, lookup)) {
            name = dwfl_module_addrname(module, lookup);
            Dwarf_Addr low = 0;
            (void)dwfl_module_info(module, nullptr, &low, nullptr, nullptr, nullptr, nullptr, nullptr);
            moduleBase = low;
        }
    }
    if (name == nullptr || name[0] == '\0') {
        // Modules loaded after install time are found through the loader.
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(lookup), &info) != 0) {
            if (info.dli_sname != nullptr && info.dli_sname[0] != '\0') {
                name = info.dli_sname;
            } else if (moduleBase == 0) {
                moduleBase = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
            }
        }
    }
    if (name != nullptr && name[0] != '\0') {
        Feed(hash, name, std::strlen(name));
    } else {
        // Relative to the module, so a frame without a name gives the same
        // bytes in every run whatever the address-space layout.
        const std::uint64_t offset = (static_cast<std::uint64_t>(pc) - moduleBase) & ~std::uint64_t{3};
        unsigned char bytes[8];
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<unsigned char>(offset >> (8 * i));
        }
        Feed(hash, bytes, sizeof bytes);
    }
    const unsigned char end = 0xFF;
    Feed(hash, &end, 1);
}

void PrimeUnwinder() {
    // The walker's context is the C library's ucontext_t.
    ucontext_t context;
    unw_cursor_t cursor;
    if (getcontext(&context) != 0 || unw_init_local(&cursor, &context) != 0) {
        return;
    }
    for (int i = 0; i < kMaxFrames && unw_step(&cursor) > 0; ++i) {
    }
}

}  // namespace

void PrepareStackFingerprint() {
    // No cache: the walker then takes no lock and allocates nothing, which
    // matters more in a crashed process than speed.
    (void)unw_set_caching_policy(unw_local_addr_space, UNW_CACHE_NONE);
    PrimeUnwinder();
    if (g_dwfl != nullptr) {
        return;
    }
    Dwfl* dwfl = dwfl_begin(&kCallbacks);
    if (dwfl == nullptr) {
        return;
    }
    if (dwfl_linux_proc_report(dwfl, getpid()) != 0 || dwfl_report_end(dwfl, nullptr, nullptr) != 0) {
        dwfl_end(dwfl);
        return;
    }
    (void)dwfl_getmodules(dwfl, &LoadModuleSymbols, nullptr, 0);
    // The address-to-module table is built on the first look-up.
    (void)dwfl_addrmodule(dwfl, reinterpret_cast<Dwarf_Addr>(&PrepareStackFingerprint));
    g_dwfl = dwfl;
}

std::uint64_t ComputeStackFingerprint(const void* signalContext) {
    if (signalContext == nullptr) {
        return 0;
    }
    unw_cursor_t cursor;
    auto* context = static_cast<unw_context_t*>(const_cast<void*>(signalContext));
    if (unw_init_local2(&cursor, context, UNW_INIT_SIGNAL_FRAME) != 0) {
        return 0;
    }
    std::uint64_t hash = kFnvOffsetBasis;
    int frames = 0;
    while (frames < kMaxFrames) {
        unw_word_t pc = 0;
        if (unw_get_reg(&cursor, UNW_REG_IP, &pc) != 0 || pc == 0) {
            break;
        }
        FeedFrame(hash, pc, frames > 0);
        ++frames;
        if (unw_step(&cursor) <= 0) {
            break;
        }
    }
    return frames == 0 ? 0 : hash;
}

}  // namespace kavo::diagnostics
