#include "engine/app/streaming/streamable_texture_table.h"

#include <utility>

namespace kavo::app {

rhi::StreamedMipCallback StreamableTextureTable::MakeCompletionCallback() const {
    // Holds the queue, not the table: the table goes at shutdown while the
    // job workers still run.
    return [queue = m_completed](rhi::StreamedMip mip) {
        const std::lock_guard<std::mutex> guard(queue->lock);
        queue->mips.push_back(std::move(mip));
    };
}

std::vector<rhi::StreamedMip> StreamableTextureTable::TakeCompleted() {
    std::vector<rhi::StreamedMip> taken;
    const std::lock_guard<std::mutex> guard(m_completed->lock);
    taken.swap(m_completed->mips);
    return taken;
}

}  // namespace kavo::app
