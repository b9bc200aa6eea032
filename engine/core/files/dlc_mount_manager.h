#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/files/delta_overlay.h"
#include "engine/core/files/delta_pak.h"

namespace kavo::core {

/// A change to the set of mounted deltas.
struct DlcMountEvent {
    enum class Change : std::uint8_t { Mounted = 0, Unmounted = 1 };
    Change change = Change::Mounted;
    std::string label;
    std::int32_t index = 0;  // new index when mounted, the index it had when unmounted
};

/// The most payload bytes all mounted deltas may hold together: 1 GiB.
inline constexpr std::uint64_t kDlcMaxHeldBytes = std::uint64_t{1} << 30;

/// Keeps the file system's delta overlay in step with the mounted delta paks.
/// Each mounted delta is in memory once: the manager and the overlay share
/// one immutable copy. Owned by the engine; main thread only.
class DlcMountManager {
public:
    using Listener = std::function<void(const DlcMountEvent&)>;

    /// The overlay may be null: then nothing can be mounted. `maxHeldBytes`
    /// caps the payload bytes of all mounted deltas together.
    explicit DlcMountManager(DeltaOverlay* overlay, std::uint64_t maxHeldBytes = kDlcMaxHeldBytes)
        : m_overlay(overlay), m_maxHeldBytes(maxHeldBytes) {}

    /// Index in mount order, or -1.
    [[nodiscard]] int FindLabel(std::string_view label) const;
    /// False (the delta dropped) with no overlay, an empty label, a label
    /// already mounted, or a payload that does not fit in FreeBytes(). Else
    /// the delta becomes the overlay's newest layer, moved there without a
    /// copy and shared with the manager.
    [[nodiscard]] bool Mount(std::string label, DeltaPak delta);
    /// The bytes a delta's payload holds in memory (its buffer's capacity).
    [[nodiscard]] static std::uint64_t PayloadBytes(const DeltaPak& delta);
    /// Payload bytes held by the mounted deltas, each counted once.
    [[nodiscard]] std::uint64_t HeldBytes() const { return m_heldBytes; }
    [[nodiscard]] std::uint64_t MaxHeldBytes() const { return m_maxHeldBytes; }
    /// Bytes a further mount may still hold.
    [[nodiscard]] std::uint64_t FreeBytes() const { return m_maxHeldBytes - m_heldBytes; }
    /// The mounted deltas in mount order, as the overlay holds them.
    [[nodiscard]] const std::vector<std::shared_ptr<const DeltaPak>>& MountedDeltas() const { return m_deltas; }
    /// False with no overlay or an unknown label. Else removes it and rebuilds
    /// the overlay from the others, which keep their order.
    [[nodiscard]] bool Unmount(std::string_view label);
    /// Labels in mount order.
    [[nodiscard]] const std::vector<std::string>& MountedLabels() const { return m_labels; }
    /// Clears the overlay and pushes every mounted delta again, in mount order.
    void RebuildOverlay();
    /// Calls every listener, in order, on a copy of the list.
    void NotifyListeners(const DlcMountEvent& event);

    /// Registers a listener; returns its id (from 1 up).
    std::uint32_t AddListener(Listener listener);
    /// False when no listener has the id.
    bool RemoveListener(std::uint32_t id);

    /// Removes every layer from the overlay and empties the label, delta and
    /// listener lists (the engine's shutdown step).
    void Shutdown();

private:
    struct ListenerRecord {
        std::uint32_t id = 0;
        Listener callback;
    };

    DeltaOverlay* m_overlay = nullptr;
    std::uint64_t m_maxHeldBytes = kDlcMaxHeldBytes;
    std::uint64_t m_heldBytes = 0;  // at most m_maxHeldBytes
    std::vector<std::string> m_labels;
    std::vector<std::shared_ptr<const DeltaPak>> m_deltas;  // same index as m_labels
    std::vector<ListenerRecord> m_listeners;
    std::uint32_t m_nextListenerId = 1;
};

}  // namespace kavo::core
