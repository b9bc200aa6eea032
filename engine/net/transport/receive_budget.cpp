/*
 * Counts received bytes against one shared limit, with each charge reporting only its changes
 * through Move.
 */
#include "engine/net/transport/receive_budget.h"

namespace kavo::net {

ReceiveBudget& ReceiveBudget::Get() {
    static ReceiveBudget budget;
    return budget;
}

bool ReceiveBudget::HasRoom(std::size_t bytes) const {
    const std::size_t used = GetUsed();
    const std::size_t limit = GetLimit();
    // The first test keeps the unsigned subtraction from wrapping when the limit was lowered below
    // use. With limit 100 and 90 used, 10 fits and 11 does not.
    return used <= limit && bytes <= limit - used;
}

void ReceiveBudget::Move(std::size_t before, std::size_t after) {
    if (after >= before) {
        m_used.fetch_add(after - before, std::memory_order_relaxed);
    } else {
        m_used.fetch_sub(before - after, std::memory_order_relaxed);
    }
}

void ReceiveCharge::Set(std::size_t bytes) {
    if (bytes != m_bytes) {
        ReceiveBudget::Get().Move(m_bytes, bytes);
        m_bytes = bytes;
    }
}

}  // namespace kavo::net
