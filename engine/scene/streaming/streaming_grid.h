#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

namespace kavo::scene {

/// A cell's key: x << 32 | y as u32.
using CellKey = std::int64_t;

/// The key of cell (x, y).
[[nodiscard]] CellKey MakeCellKey(std::int32_t x, std::int32_t y);

/// One pending cell load or unload.
struct CellOperation {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool load = true;       // false: unload
    float priority = 0.0f;  // loads: squared distance from the focus to the cell centre; new unloads: 0
};

/// The square ring of cells wanted around a focus on the X-Z plane and the
/// operations that bring the loaded set there. Cell (x, y) covers
/// [x * cellSize, (x + 1) * cellSize) on X and likewise y on Z. Main thread.
class StreamingGrid {
public:
    static constexpr std::uint8_t kPending = 1;  // an operation is pending for the cell
    static constexpr std::uint8_t kLoaded = 2;
    /// Largest ring radius walked: (2 x 64 + 1)^2 cells per update.
    static constexpr std::int32_t kMaxRadius = 64;

    /// Wants the (2r + 1)^2 cells around the focus's cell: unknown cells get
    /// a load, pending unloads of wanted cells turn into loads, known cells
    /// outside the ring get (or turn their pending load into) an unload.
    /// Operations are then stably sorted: loads first, each kind by
    /// ascending priority. A focus whose ring does not fit 32-bit cell
    /// coordinates wants no cells.
    void Update(const glm::vec3& focus);
    /// Takes up to n operations from the front: a load marks its cell
    /// loaded, an unload forgets it. Returns how many were taken.
    std::uint32_t ConsumeOperations(std::uint32_t n);
    /// Forgets every known cell and pending operation.
    void Clear();

    float cellSize = 100.0f;  // world units per cell edge
    std::int32_t radius = 1;  // ring radius in cells

    [[nodiscard]] const std::unordered_map<CellKey, std::uint8_t>& KnownCells() const { return m_known; }
    [[nodiscard]] const std::vector<CellOperation>& Operations() const { return m_operations; }

private:
    std::unordered_map<CellKey, std::uint8_t> m_known;
    std::vector<CellOperation> m_operations;                    // in execution order
    std::unordered_map<CellKey, std::uint8_t> m_wanted;         // reused by Update
    std::unordered_map<CellKey, std::size_t> m_operationIndex;  // reused by Update
};

}  // namespace kavo::scene
