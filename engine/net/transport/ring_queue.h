#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace kavo::net {

/// A first-in first-out queue over one power-of-two array that wraps around:
/// indexing from the front, pushing at the back and popping at the front
/// are a mask and an add, where a deque divides by its block size on every
/// access. The array doubles when full and is given back once the queue
/// empties after growing past kKeptCapacity, so a burst does not pin its
/// memory. Popped elements are left moved-from until overwritten.
template <typename T>
class RingQueue {
public:
    static constexpr std::size_t kKeptCapacity = 256;

    [[nodiscard]] bool empty() const { return m_count == 0; }
    [[nodiscard]] std::size_t size() const { return m_count; }
    [[nodiscard]] T& front() { return m_slots[m_head]; }
    [[nodiscard]] const T& front() const { return m_slots[m_head]; }
    [[nodiscard]] T& back() { return (*this)[m_count - 1]; }
    [[nodiscard]] const T& back() const { return (*this)[m_count - 1]; }
    /// The element `index` places behind the front (below size()).
    [[nodiscard]] T& operator[](std::size_t index) { return m_slots[(m_head + index) & (m_slots.size() - 1)]; }
    [[nodiscard]] const T& operator[](std::size_t index) const {
        return m_slots[(m_head + index) & (m_slots.size() - 1)];
    }

    void push_back(T value) {
        if (m_count == m_slots.size()) {
            Grow();
        }
        (*this)[m_count] = std::move(value);
        ++m_count;
    }
    void pop_front() {
        m_slots[m_head] = T{};
        m_head = (m_head + 1) & (m_slots.size() - 1);
        if (--m_count == 0) {
            Reset();
        }
    }
    void clear() {
        m_slots.clear();
        m_head = 0;
        m_count = 0;
    }

private:
    void Grow() {
        std::vector<T> slots(m_slots.empty() ? 16 : m_slots.size() * 2);
        for (std::size_t i = 0; i < m_count; ++i) {
            slots[i] = std::move((*this)[i]);
        }
        m_slots = std::move(slots);
        m_head = 0;
    }
    void Reset() {
        m_head = 0;
        if (m_slots.size() > kKeptCapacity) {
            m_slots = std::vector<T>();
        }
    }

    std::vector<T> m_slots;  // size is 0 or a power of two
    std::size_t m_head = 0;
    std::size_t m_count = 0;
};

}  // namespace kavo::net
