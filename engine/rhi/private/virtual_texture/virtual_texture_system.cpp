#include "engine/rhi/private/virtual_texture/virtual_texture_system.h"

#include <algorithm>

#include "engine/core/log.h"

namespace kavo::rhi {

void VirtualTextureSystem::Initialize(const VTConfig& newConfig) {
    config = newConfig;
    ResetSlots();
    pageMap.clear();
    requestQueue.clear();
    stamp = 0;
    residentCount = 0;
    enabled = true;
    core::Log(core::LogLevel::Info, "Rendering", "VirtualTextureSystem initialized: page={}px, cache={} slots, budget={}MB",
              config.pageSize, config.cacheSlots, config.budgetBytes >> 20);
}

void VirtualTextureSystem::ResetSlots() {
    slots.assign(config.cacheSlots, VTSlot{});
    // Slot 0 ends on top of the stack, so it is handed out first.
    freeSlots.clear();
    freeSlots.reserve(config.cacheSlots);
    for (std::uint32_t slot = config.cacheSlots; slot > 0; --slot) {
        freeSlots.push_back(slot - 1);
    }
}

void VirtualTextureSystem::RequestPage(const VTPageId& page) {
    if (!enabled) {
        return;
    }
    const std::uint64_t key = MakeVTPageKey(page);
    const auto found = pageMap.find(key);
    if (found != pageMap.end()) {
        VTPageEntry& entry = found->second;
        entry.lastUsed = stamp;
        if (entry.slot < slots.size()) {
            slots[entry.slot].lastUsed = stamp;
        }
        if (entry.state != VTPageEntry::kRequested) {
            return;
        }
    }
    const bool queued = std::any_of(requestQueue.begin(), requestQueue.end(),
                                    [key](const VTPageId& other) { return MakeVTPageKey(other) == key; });
    if (queued) {
        return;
    }
    requestQueue.push_back(page);
    if (found == pageMap.end()) {
        pageMap.emplace(key, VTPageEntry{VTPageEntry::kNoSlot, VTPageEntry::kRequested, stamp});
    }
}

std::uint32_t VirtualTextureSystem::EvictOne() {
    std::uint32_t victim = VTPageEntry::kNoSlot;
    std::uint64_t oldest = 0;
    for (std::uint32_t slot = 0; slot < slots.size(); ++slot) {
        const VTSlot& record = slots[slot];
        if (!record.occupied) {
            continue;
        }
        const auto entry = pageMap.find(MakeVTPageKey(record.page));
        if (entry == pageMap.end() || entry->second.state != VTPageEntry::kResident) {
            continue;
        }
        // Used by the pass being served: that page is in view, and taking
        // its slot for another page of the same view only swaps which part
        // is missing (every pass would replace the last one's pages).
        if (record.lastUsed >= stamp) {
            continue;
        }
        // Strictly older only: on equal stamps the lowest slot stays chosen.
        if (victim == VTPageEntry::kNoSlot || record.lastUsed < oldest) {
            victim = slot;
            oldest = record.lastUsed;
        }
    }
    if (victim == VTPageEntry::kNoSlot) {
        return victim;
    }
    const VTPageId evicted = slots[victim].page;
    pageMap.erase(MakeVTPageKey(evicted));
    slots[victim] = VTSlot{};
    if (residentCount > 0) {
        --residentCount;
    }
    // The owner's mapping of the evicted page would otherwise point at the
    // slot the next page is about to fill.
    if (onPageEvicted) {
        onPageEvicted(evicted, victim);
    }
    return victim;
}

void VirtualTextureSystem::ProcessRequests() {
    if (!enabled) {
        return;
    }
    for (const VTPageId& page : requestQueue) {
        const auto found = pageMap.find(MakeVTPageKey(page));
        if (found == pageMap.end() || found->second.state != VTPageEntry::kRequested) {
            continue;
        }
        std::uint32_t slot = VTPageEntry::kNoSlot;
        if (!freeSlots.empty()) {
            slot = freeSlots.back();
            freeSlots.pop_back();
        } else {
            slot = EvictOne();
            if (slot == VTPageEntry::kNoSlot) {
                break;  // the unserved pages come back through later feedback
            }
        }
        // Eviction erased an entry, so look this page's up again.
        VTPageEntry& entry = pageMap[MakeVTPageKey(page)];
        entry.slot = slot;
        entry.state = VTPageEntry::kLoading;
        entry.lastUsed = stamp;
        slots[slot] = VTSlot{page, stamp, true};
        if (onPageResident) {
            onPageResident(page, slot);
        }
        // Looked up again: the owner's callback may have touched the map.
        pageMap[MakeVTPageKey(page)].state = VTPageEntry::kResident;
        ++residentCount;
    }
    requestQueue.clear();
}

void VirtualTextureSystem::InvalidateAll() {
    pageMap.clear();
    requestQueue.clear();
    ResetSlots();
    residentCount = 0;
}

void VirtualTextureSystem::Shutdown() {
    slots.clear();
    freeSlots.clear();
    pageMap.clear();
    requestQueue.clear();
    onPageResident = nullptr;
    onPageEvicted = nullptr;
    residentCount = 0;
    enabled = false;
}

}  // namespace kavo::rhi
