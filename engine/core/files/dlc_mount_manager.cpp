/*
 * Keeps three things in step for each mounted delta: its label, the shared copy of its data and
 * its layer in the overlay. Mount checks everything first, then appends to both lists, pushes the
 * layer and tells the listeners. Unmount takes the delta out of the lists and has RebuildOverlay
 * push the remaining ones again. Listeners are called last, so they see the finished state.
 */
#include "engine/core/files/dlc_mount_manager.h"

#include <algorithm>

namespace kavo::core {

int DlcMountManager::FindLabel(std::string_view label) const {
    for (std::size_t i = 0; i < m_labels.size(); ++i) {
        if (m_labels[i] == label) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::uint64_t DlcMountManager::PayloadBytes(const DeltaPak& delta) {
    return delta.payload.capacity();
}

bool DlcMountManager::Mount(std::string label, DeltaPak delta) {
    const std::uint64_t bytes = PayloadBytes(delta);
    // FreeBytes() is measured before this delta counts: with a cap of 1024 MiB and 1000 MiB held,
    // 24 MiB still fits and one byte more is refused.
    if (m_overlay == nullptr || label.empty() || FindLabel(label) >= 0 || bytes > FreeBytes()) {
        return false;
    }
    // One copy, shared with the overlay, kept for rebuilding it.
    auto shared = std::make_shared<const DeltaPak>(std::move(delta));
    m_labels.push_back(label);
    m_deltas.push_back(shared);
    m_heldBytes += bytes;
    m_overlay->Push(label, std::move(shared));
    NotifyListeners({DlcMountEvent::Change::Mounted, std::move(label), static_cast<std::int32_t>(m_labels.size() - 1)});
    return true;
}

bool DlcMountManager::Unmount(std::string_view label) {
    if (m_overlay == nullptr) {
        return false;
    }
    const int index = FindLabel(label);
    if (index < 0) {
        return false;
    }
    // The name is moved out before the erase because the event still needs it. If the caller's
    // view points into m_labels it is stale from here on, so label is not read again.
    std::string removed = std::move(m_labels[static_cast<std::size_t>(index)]);
    m_labels.erase(m_labels.begin() + index);
    // The size must be subtracted while the delta is still in the list.
    m_heldBytes -= PayloadBytes(*m_deltas[static_cast<std::size_t>(index)]);
    m_deltas.erase(m_deltas.begin() + index);
    RebuildOverlay();
    NotifyListeners({DlcMountEvent::Change::Unmounted, std::move(removed), index});
    return true;
}

void DlcMountManager::RebuildOverlay() {
    if (m_overlay == nullptr) {
        return;
    }
    m_overlay->Clear();
    // Order matters, since the last push becomes the newest layer.
    for (std::size_t i = 0; i < m_labels.size(); ++i) {
        m_overlay->Push(m_labels[i], m_deltas[i]);
    }
}

void DlcMountManager::NotifyListeners(const DlcMountEvent& event) {
    // A listener may add or remove listeners; that affects later events only.
    const std::vector<ListenerRecord> listeners = m_listeners;
    for (const ListenerRecord& listener : listeners) {
        // Calling an empty std::function would throw, so such a listener is skipped.
        if (listener.callback) {
            listener.callback(event);
        }
    }
}

std::uint32_t DlcMountManager::AddListener(Listener listener) {
    const std::uint32_t id = m_nextListenerId++;
    m_listeners.push_back({id, std::move(listener)});
    return id;
}

bool DlcMountManager::RemoveListener(std::uint32_t id) {
    const auto it = std::find_if(m_listeners.begin(), m_listeners.end(),
                                 [id](const ListenerRecord& record) { return record.id == id; });
    if (it == m_listeners.end()) {
        return false;
    }
    m_listeners.erase(it);
    return true;
}

void DlcMountManager::Shutdown() {
    if (m_overlay != nullptr) {
        m_overlay->Clear();
    }
    // Listeners get no Unmounted events for these deltas.
    m_labels.clear();
    m_deltas.clear();
    m_heldBytes = 0;
    m_listeners.clear();
}

}  // namespace kavo::core
