// libFuzzer target: a reliable channel fed arbitrary packets, interleaved
// with its own sends, packet builds and clock steps. Whatever arrives, what
// the channel holds stays within its bounds.
//
// Input: records of one operation byte, then (for receive and queue) a u16
// length and that many bytes.
//   op % 4 == 0: receive the bytes as a packet
//   op % 4 == 1: queue the bytes as a message (reliable when op & 4)
//   op % 4 == 2: build a packet
//   op % 4 == 3: advance the clock by (op >> 2) x 10 ms

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/net/messages/reliable_channel.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kavo::net::ReliableChannel;
    ReliableChannel channel;
    channel.SetMaxPacketSize(1350);
    double now = 0.0;
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t op = data[at++];
        switch (op % 4) {
            case 0:
            case 1: {
                if (size - at < 2) {
                    return 0;
                }
                std::size_t length = static_cast<std::size_t>(data[at] | (data[at + 1] << 8));
                at += 2;
                if (length > size - at) {
                    length = size - at;
                }
                if (op % 4 == 0) {
                    (void)channel.Receive(data + at, length, now);
                } else {
                    (void)channel.Queue(data + at, length, (op & 4) != 0);
                }
                at += length;
                break;
            }
            case 2:
                Check(channel.BuildPacket(now).size() <= channel.GetMaxPacketSize());
                break;
            default:
                now += (op >> 2) * 0.01;
                break;
        }
        Check(channel.GetHeldReliableCount() < ReliableChannel::kMaxHeldReliable);
        Check(channel.GetUnreliableBytesHeld() <= ReliableChannel::kUnreliableBudget);
        Check(channel.GetFragmentGroupCount() <= ReliableChannel::kMaxFragmentGroups);
    }
    return 0;
}
