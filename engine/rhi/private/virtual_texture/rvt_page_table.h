#pragma once

#include <cstdint>
#include <vector>

#include "engine/rhi/private/virtual_texture/virtual_texture_system.h"
#include "engine/rhi/private/virtual_texture/vt_page_id.h"

namespace kavo::rhi {

/// The levels of a virtual texture `side` pages wide at its finest level
/// (side, side / 2, ..., 1): the coarsest level's number.
[[nodiscard]] std::uint32_t CoarsestRVTMip(std::uint32_t side);

/// Writes a page that has been given a slot into the CPU page table, which
/// has one entry per page of the finest level (`side` x `side`, row-major):
/// every entry the page covers (2^mip x 2^mip of them) maps the page, except
/// those a finer page maps already; the finest resident page is the one
/// shown. A page outside its level changes nothing. True when an entry
/// changed.
bool MapRVTPage(std::vector<std::uint32_t>& entries, std::uint32_t side, const VTPageId& page, std::uint32_t slot,
                std::uint32_t slotsPerRow);

/// Takes an evicted page out of the CPU page table: every entry the page
/// covers that still maps its slot falls back to the finest coarser page the
/// cache holds resident there, or to unmapped. True when an entry changed.
bool UnmapRVTPage(std::vector<std::uint32_t>& entries, std::uint32_t side, const VTPageId& page, std::uint32_t slot,
                  std::uint32_t slotsPerRow, const VirtualTextureSystem& cache);

}  // namespace kavo::rhi
