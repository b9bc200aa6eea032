#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "engine/rhi/private/virtual_texture/vt_page_id.h"

namespace kavo::rhi {

/// How a virtual texture cache is sized.
struct VTConfig {
    std::uint32_t pageSize = 128;  // side of a page in texels; reported only
    std::uint32_t cacheSlots = 1024;
    std::uint64_t budgetBytes = 268435456;  // reported in MiB, never enforced
};

/// What the cache knows of one page.
struct VTPageEntry {
    static constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;
    static constexpr std::uint8_t kRequested = 0;
    static constexpr std::uint8_t kLoading = 1;
    static constexpr std::uint8_t kResident = 2;

    std::uint32_t slot = kNoSlot;
    std::uint8_t state = kRequested;
    std::uint64_t lastUsed = 0;  // use stamp
};

/// One physical cache slot.
struct VTSlot {
    VTPageId page;
    std::uint64_t lastUsed = 0;  // use stamp
    bool occupied = false;
};

/// The page cache behind runtime virtual texturing: a fixed number of
/// physical slots, a map from virtual pages to slots, a queue of requests and
/// least-recently-used eviction. It knows nothing of what a page holds: its
/// owner fills a slot when onPageResident names it, and forgets the page's
/// mapping when onPageEvicted does. The owner sets `stamp` and the callbacks
/// directly and reads the counters for its statistics. Main thread only.
class VirtualTextureSystem {
public:
    /// Sets up `cacheSlots` empty slots with slot 0 handed out first and logs
    /// "VirtualTextureSystem initialized: ...".
    void Initialize(const VTConfig& newConfig);
    /// Marks a page as wanted (once in the queue); a known page only gets the
    /// current stamp. Ignored before Initialize.
    void RequestPage(const VTPageId& page);
    /// Gives every queued page a slot (a free one, else the slot of the least
    /// recently used page not used at the current stamp) and tells the owner;
    /// stops when no slot can be had, dropping the rest; empties the queue.
    void ProcessRequests();
    /// Forgets every page and frees every slot; the callbacks are not called.
    void InvalidateAll();
    /// Empties everything, drops the callbacks and disables the system (the
    /// owner's shutdown).
    void Shutdown();

    VTConfig config;
    std::unordered_map<std::uint64_t, VTPageEntry> pageMap;
    std::vector<VTSlot> slots;
    std::vector<std::uint32_t> freeSlots;  // a stack: the back is the top
    std::vector<VTPageId> requestQueue;    // in request order, no key twice
    /// Told (page, slot) when a page has been given a slot; may be empty.
    std::function<void(const VTPageId&, std::uint32_t)> onPageResident;
    /// Told (page, slot) when a resident page loses its slot to eviction; may be empty.
    std::function<void(const VTPageId&, std::uint32_t)> onPageEvicted;
    std::uint64_t stamp = 0;  // written into lastUsed; set by the owner
    std::uint32_t residentCount = 0;
    bool enabled = false;

private:
    void ResetSlots();
    /// The least recently used resident slot not used at `stamp`, emptied; kNoSlot when none.
    [[nodiscard]] std::uint32_t EvictOne();
};

}  // namespace kavo::rhi
