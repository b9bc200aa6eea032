/*
 * Exercises the channel that carries reliable and unreliable messages in packets, splits long ones
 * into fragments and acknowledges what arrived. Some tests feed one channel packets built by hand,
 * to reach orders and malformed input that a real sender would not produce. Others join two
 * channels and pass built packets to the other side's Receive, directly or over a simulated lossy
 * link. Time is a number handed to each call, so resends, expiry and delayed acknowledgements are
 * tested without waiting. The last test changes a limit shared by the whole process and has to put
 * it back.
 */
#include "engine/net/messages/reliable_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "engine/net/transport/receive_budget.h"
#include "tests/common/log_capture.h"

namespace kavo::net {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a channel packet by hand: header, then entries.
class PacketBytes {
public:
    // The header is ten bytes: sequence at 0, ack at 2, ack bits at 4 and the entry count at 8.
    // The count starts at zero and is patched as entries are added.
    PacketBytes(std::uint16_t sequence, std::uint16_t ack = 0, std::uint32_t ackBits = 0) {
        Put16(sequence);
        Put16(ack);
        Put32(ackBits);
        Put16(0);
    }
    // An entry is five bytes of flags, id and size, then its bytes. Flag 1 marks a reliable entry
    // and flag 2 a fragment, so 3 is a reliable fragment. The id has no meaning for unreliable
    // entries, for which the tests pass 0.
    PacketBytes& Entry(std::uint8_t flags, std::uint16_t id, const Bytes& bytes) {
        m_bytes.push_back(flags);
        Put16(id);
        Put16(static_cast<std::uint16_t>(bytes.size()));
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        ++m_count;
        // Rewrites the count in place at offset 8, so Get returns a complete packet after any
        // number of entries. The copy uses the host's byte order, which matches Put16 on a
        // little-endian machine.
        std::memcpy(&m_bytes[8], &m_count, 2);
        return *this;
    }
    PacketBytes& Reliable(std::uint16_t id, const Bytes& bytes) { return Entry(1, id, bytes); }
    const Bytes& Get() const { return m_bytes; }

private:
    // Low byte first, whatever the host's byte order.
    void Put16(std::uint16_t v) { m_bytes.insert(m_bytes.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
    void Put32(std::uint32_t v) {
        Put16(std::uint16_t(v));
        Put16(std::uint16_t(v >> 16));
    }
    Bytes m_bytes;
    std::uint16_t m_count = 0;
};

// The content of a fragment entry: group, index and count as 16-bit little-endian values, then the
// slice. Fragment(7, 2, 3, {3}) gives 7, 0, 2, 0, 3, 0, 3. Nothing is checked here, so tests can
// also make impossible headers such as a count of zero.
Bytes Fragment(std::uint16_t group, std::uint16_t index, std::uint16_t count, const Bytes& slice) {
    Bytes bytes = {std::uint8_t(group), std::uint8_t(group >> 8), std::uint8_t(index), std::uint8_t(index >> 8),
                   std::uint8_t(count), std::uint8_t(count >> 8)};
    bytes.insert(bytes.end(), slice.begin(), slice.end());
    return bytes;
}

// Gives repeatable content in which a shifted, swapped or missing slice shows up in a comparison.
// Each byte is 31 more than the one before, modulo 256: Pattern(3, 1) is 1, 32, 63. Different
// seeds below 256 give different content for any size above zero.
Bytes Pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 31);
    }
    return bytes;
}

// Hands the packet to the receiving channel and returns the messages that became deliverable
// through it, which may include ones held from earlier packets.
std::vector<Bytes> Deliver(ReliableChannel& to, const Bytes& packet, double now) {
    return to.Receive(packet.data(), packet.size(), now);
}

// Counts captured log lines rather than asking whether one exists, since the flood test must bound
// how many are written.
std::size_t CountContaining(const test::LogCapture& log, const std::string& fragment) {
    return static_cast<std::size_t>(std::count_if(log.Lines().begin(), log.Lines().end(), [&](const auto& line) {
        return line.message.find(fragment) != std::string::npos;
    }));
}

// Reads a little-endian 16-bit value at any offset: 0 is a packet's sequence and 8 its entry
// count, while offset 0 of a fragment's content is its group. The caller must make sure that two
// bytes exist there.
std::uint16_t HeaderU16(const Bytes& packet, std::size_t at) {
    return static_cast<std::uint16_t>(packet[at] | (packet[at + 1] << 8));
}

TEST(ReliableChannelTest, FragmentsAtThePacketBudget) {
    ReliableChannel channel;
    channel.SetMaxPacketSize(1350);
    // Starts as true so that the check below proves Fragment writes false for a message that fits,
    // not just true for one that does not.
    bool fragmented = true;
    // The largest message that still travels whole: 1350 minus the 10-byte packet header and the
    // 5-byte entry header.
    const Bytes whole = Pattern(1335, 1);
    const auto one = channel.Fragment(whole.data(), whole.size(), fragmented);
    EXPECT_FALSE(fragmented);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], whole);

    const Bytes big = Pattern(1336, 2);
    const auto two = channel.Fragment(big.data(), big.size(), fragmented);
    EXPECT_TRUE(fragmented);
    ASSERT_EQ(two.size(), 2u);
    // A fragment also spends 6 bytes on its own header, so a slice holds 1335 - 6 = 1329 bytes.
    // The message of 1336 therefore splits into 1329 and 7.
    EXPECT_EQ(two[0], Fragment(0, 0, 2, Bytes(big.begin(), big.begin() + 1329)));
    EXPECT_EQ(two[1], Fragment(0, 1, 2, Bytes(big.begin() + 1329, big.end())));

    // The group counter moves on; each fragment fills a packet exactly.
    const auto next = channel.Fragment(big.data(), big.size(), fragmented);
    // Offset 0 of a fragment is its group, which was 0 for the message before.
    EXPECT_EQ(HeaderU16(next[0], 0), 1);
    ASSERT_TRUE(channel.QueueReliable(two[0], true));
    // Header 10, entry header 5, fragment header 6 and slice 1329 add up to exactly 1350.
    EXPECT_EQ(channel.BuildPacket(0.0).size(), 1350u);
}

// A transport builds packets straight into its datagrams, or seals a packet
// of one reliable piece from where the piece waits: the same bytes, and the
// same channel state after, as building into a vector.
TEST(ReliableChannelTest, BuildingIntoARawBufferMatchesBuildingIntoAVector) {
    // Three channels get the same queue and the same clock, and each builds through a different
    // call. After every build they must agree, so any difference comes from the way of building.
    ReliableChannel viaVector;
    ReliableChannel viaBuffer;
    ReliableChannel inPlace;
    ReliableChannel peer;
    for (ReliableChannel* channel : {&viaVector, &viaBuffer, &inPlace}) {
        ASSERT_TRUE(channel->Queue(Pattern(40, 1).data(), 40, true));
        // An empty message still takes an entry with its own id, so it must survive all three ways
        // of building.
        ASSERT_TRUE(channel->Queue(Pattern(0, 2).data(), 0, true));
        ASSERT_TRUE(channel->Queue(Pattern(3000, 3).data(), 3000, true));  // fragments
        ASSERT_TRUE(channel->Queue(Pattern(17, 4).data(), 17, false));
        ASSERT_TRUE(channel->Queue(Pattern(2500, 5).data(), 2500, false));  // fragments
    }
    const Bytes fromPeer = peer.BuildPacket(0.0);
    (void)viaVector.Receive(fromPeer.data(), fromPeer.size(), 0.0);
    (void)viaBuffer.Receive(fromPeer.data(), fromPeer.size(), 0.0);
    (void)inPlace.Receive(fromPeer.data(), fromPeer.size(), 0.0);
    int leftInPlace = 0;
    // Fresh sends, then resends once the interval has passed, then nothing due.
    for (const double now : {0.0, 0.0, 0.0, 0.0, 0.0, 0.5, 0.5, 0.5, 0.5, 0.6}) {
        Bytes expected;
        viaVector.BuildPacketInto(now, expected);
        // Eight bytes more than a packet may need, filled with 0xEE, so that a write past the
        // packet limit is noticed below.
        Bytes buffer(viaBuffer.GetMaxPacketSize() + 8, 0xEE);
        const std::size_t size = viaBuffer.BuildPacketInto(now, buffer.data());
        ASSERT_LE(size, viaBuffer.GetMaxPacketSize());
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size)), expected) << now;
        // The guard bytes must be untouched even when the packet is full.
        EXPECT_EQ(Bytes(buffer.end() - 8, buffer.end()), Bytes(8, 0xEE)) << now;
        // Equal bytes are not enough: if the builds left different resend times or counters
        // behind, later packets would drift apart.
        EXPECT_EQ(viaBuffer.NeedsFlush(now), viaVector.NeedsFlush(now)) << now;
        EXPECT_EQ(viaBuffer.GetResends(), viaVector.GetResends()) << now;

        Bytes unused(inPlace.GetMaxPacketSize(), 0xEE);
        // This form reports where the packet lies. It is either the buffer passed in or the memory
        // in which the queued piece waits, so the caller has to read through this pointer and not
        // from its own buffer.
        const std::uint8_t* bytes = nullptr;
        const std::size_t placed = inPlace.BuildPacketInto(now, unused.data(), bytes);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(Bytes(bytes, bytes + placed), expected) << now;
        if (bytes != unused.data()) {
            ++leftInPlace;
            // Bytes 8 and 9 are the entry count. Several entries have to be gathered into one
            // buffer, so a packet can stay in place only when it has a single one.
            EXPECT_EQ(bytes[8] | bytes[9] << 8, 1) << "only a packet of one entry is left where its piece waits";
        }
    }
    // Without this the test would still pass if the in-place path were never taken.
    EXPECT_GT(leftInPlace, 0);
    // What the raw builds carried arrives whole at a receiver.
    ReliableChannel sender;
    ASSERT_TRUE(sender.Queue(Pattern(3000, 9).data(), 3000, true));
    std::vector<Bytes> delivered;
    // At a fixed time of 0.0 no resend falls due, so the loop ends once each fragment has been
    // sent once.
    while (sender.NeedsFlush(0.0)) {
        Bytes buffer(sender.GetMaxPacketSize());
        // The vector is made large enough for any packet first and then cut to the size actually
        // written, since Receive must not see the unused tail.
        buffer.resize(sender.BuildPacketInto(0.0, buffer.data()));
        for (Bytes& message : peer.Receive(buffer.data(), buffer.size(), 0.0)) {
            delivered.push_back(std::move(message));
        }
    }
    // One message comes out, not one per packet: the receiver holds the fragments until the last
    // has arrived.
    EXPECT_EQ(delivered, std::vector<Bytes>{Pattern(3000, 9)});
}

TEST(ReliableChannelTest, HeaderBeforeAnythingReceivedCarriesNoAck) {
    ReliableChannel channel;
    const Bytes packet = channel.BuildPacket(0.0);
    // Sequence 0, ack 0, no ack bits and no entries are ten zero bytes. An acknowledgement of
    // packet 0 alone would look the same, which is why a sender must not read this header as one.
    EXPECT_EQ(packet, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(channel.AckBits(), 0u);
}

TEST(ReliableChannelTest, SequencesWrapAndCompareAcrossTheWrap) {
    EXPECT_TRUE(ReliableChannel::SequenceGreater(0, 65535));
    // A sequence counts as newer when it is up to 32768 steps ahead modulo 65536. From 65535 to 0
    // is one step, while 32769 steps ahead already reads as older.
    EXPECT_TRUE(ReliableChannel::SequenceGreater(32768, 0));
    EXPECT_FALSE(ReliableChannel::SequenceGreater(32769, 0));
    EXPECT_FALSE(ReliableChannel::SequenceGreater(5, 5));
    EXPECT_TRUE(ReliableChannel::SequenceGreater(6, 5));

    ReliableChannel channel;
    // Uses up sequences 0 to 65534, so the next two packets carry 65535 and then 0.
    for (int i = 0; i < 65535; ++i) {
        (void)channel.BuildPacket(0.0);
    }
    EXPECT_EQ(HeaderU16(channel.BuildPacket(0.0), 0), 65535);
    EXPECT_EQ(HeaderU16(channel.BuildPacket(0.0), 0), 0);
}

// Gives `a` a first round-trip sample of exactly `rtt` seconds.
void MeasureRoundTrip(ReliableChannel& a, ReliableChannel& b, double rtt) {
    (void)Deliver(b, a.BuildPacket(0.0), 0.0);
    (void)Deliver(b, a.BuildPacket(0.0), 0.0);
    (void)Deliver(a, b.BuildPacket(0.0), rtt);  // acks 1, and 0 through the ack bits
}

TEST(ReliableChannelTest, ResendsAfterTwiceTheRoundTripBetweenTheBounds) {
    struct Case {
        double rtt;
        double interval;
    };
    // Twice the round trip, kept between 0.1 and 1.0 seconds: no sample gives the lower bound, 0.3
    // gives 0.6, and 0.8 would give 1.6 but is cut to 1.0.
    for (const Case c : {Case{0.0, 0.1}, Case{0.3, 0.6}, Case{0.8, 1.0}}) {
        SCOPED_TRACE(c.rtt);
        ReliableChannel a;
        ReliableChannel b;
        if (c.rtt > 0.0) {
            // Two packets are exchanged because an ack of packet 0 without ack bits says nothing,
            // so packet 0 alone would give no sample.
            MeasureRoundTrip(a, b, c.rtt);
        }
        EXPECT_FLOAT_EQ(a.GetRoundTripTime(), static_cast<float>(c.rtt));
        EXPECT_NEAR(a.GetResendInterval(), c.interval, 1e-6);

        const Bytes message = Pattern(10, 3);
        ASSERT_TRUE(a.Queue(message.data(), message.size(), true));
        // Read back from the channel instead of using c.interval, which matches it only within the
        // tolerance above and would make the check at the exact due time unreliable.
        const double interval = a.GetResendInterval();
        EXPECT_TRUE(a.NeedsFlush(0.0));
        // Packet header, entry header and message. The 25 bytes show that the message is inside,
        // while a packet of 10 is a bare header.
        EXPECT_EQ(a.BuildPacket(0.0).size(), 10u + 5u + 10u);
        EXPECT_FALSE(a.NeedsFlush(interval - 0.001));
        // Building early is allowed and does not restart the resend timer: the message is still
        // due at the original interval afterwards.
        EXPECT_EQ(a.BuildPacket(interval - 0.001).size(), 10u);  // acks only
        EXPECT_TRUE(a.NeedsFlush(interval));
        EXPECT_EQ(a.BuildPacket(interval).size(), 25u);
        EXPECT_EQ(a.GetResends(), 1u);
        // A resend is another copy of the same piece, so the unacknowledged count stays at one.
        EXPECT_EQ(a.GetUnackedReliableCount(), 1);
    }
}

TEST(ReliableChannelTest, ReliableMessagesAreDeliveredInOrderOnce) {
    ReliableChannel channel;
    EXPECT_TRUE(Deliver(channel, PacketBytes(0).Reliable(0, {10}).Get(), 0.0) == std::vector<Bytes>{{10}});
    // Id 2 arrives while id 1 is missing, so it is held back and nothing is delivered.
    EXPECT_TRUE(Deliver(channel, PacketBytes(1).Reliable(2, {12}).Get(), 0.0).empty());
    EXPECT_EQ(channel.GetHeldReliableCount(), 1u);
    // Id 1 fills the gap, and the held id 2 is released right behind it in the same call.
    EXPECT_TRUE(Deliver(channel, PacketBytes(2).Reliable(1, {11}).Get(), 0.0) == (std::vector<Bytes>{{11}, {12}}));
    EXPECT_TRUE(Deliver(channel, PacketBytes(3).Reliable(1, {11}).Get(), 0.0).empty());
    EXPECT_EQ(channel.GetDuplicatesReceived(), 1u);
    // A repeat still calls for an acknowledgement. It may mean that the earlier one was lost, and
    // the sender would otherwise go on resending.
    EXPECT_TRUE(channel.IsAckOwed());
    // The newest packet is 3, and the bits stand for the ones before it: bit 0 for packet 2, bit 1
    // for 1 and bit 2 for 0.
    EXPECT_EQ(channel.AckBits(), 0b111u);

    // The first copy of a held message wins.
    (void)Deliver(channel, PacketBytes(4).Reliable(5, {1}).Get(), 0.0);
    (void)Deliver(channel, PacketBytes(5).Reliable(5, {2}).Get(), 0.0);
    // Ids 3 and 4 come out empty, followed by the held id 5 with the content {1} of its first
    // copy, not the later {2}.
    EXPECT_TRUE(Deliver(channel, PacketBytes(6).Reliable(3, {}).Reliable(4, {}).Get(), 0.0) ==
                (std::vector<Bytes>{{}, {}, {1}}));
}

TEST(ReliableChannelTest, EmptyMessagesTravelBothWays) {
    ReliableChannel a;
    ReliableChannel b;
    ASSERT_TRUE(a.Queue(nullptr, 0, true));
    ASSERT_TRUE(a.Queue(nullptr, 0, false));
    // An empty message is delivered as an empty vector. It must not be mistaken for no message, or
    // a reliable one would leave a gap in the ids.
    EXPECT_TRUE(Deliver(b, a.BuildPacket(0.0), 0.0) == (std::vector<Bytes>{{}, {}}));
}

TEST(ReliableChannelTest, TruncatedPacketsDeliverWhatWasWhole) {
    ReliableChannel channel;
    Bytes packet = PacketBytes(0).Entry(0, 0, {1, 2}).Entry(0, 0, {3, 4, 5}).Get();
    // The second entry now claims three bytes and has two, so it is discarded, while the complete
    // entry before it is still delivered.
    packet.pop_back();
    EXPECT_TRUE(Deliver(channel, packet, 0.0) == (std::vector<Bytes>{{1, 2}}));
    // Nine bytes are one short of the packet header, so nothing can be read from them.
    EXPECT_TRUE(Deliver(channel, Bytes(9, 0), 0.0).empty());
    EXPECT_EQ(channel.AckBits(), 0u);
}

// A message taken whole by ReceiveNextWhole leaves the channel where
// ReceiveInto leaves it; any other packet is left to ReceiveInto.
TEST(ReliableChannelTest, OnlyTheNextWholeMessageAloneIsTakenFromTheCallersBuffer) {
    // Each case states whether the packet qualifies: exactly one reliable entry that is no
    // fragment, carries the next expected id and ends where the packet ends.
    struct Case {
        const char* what;
        Bytes packet;
        bool whole;
    };
    const Bytes message = Pattern(40, 3);
    // The entry itself is valid, but one byte follows it, so the message does not fill the rest of
    // the packet.
    Bytes trailing = PacketBytes(0).Reliable(0, message).Get();
    trailing.push_back(9);
    const std::vector<Case> cases = {
        {"next reliable", PacketBytes(0, 7, 0x5).Reliable(0, message).Get(), true},
        {"empty message", PacketBytes(0).Reliable(0, {}).Get(), true},
        {"other flag bits", PacketBytes(0).Entry(1 | 8, 0, message).Get(), true},
        {"ahead of the next", PacketBytes(0).Reliable(1, message).Get(), false},
        {"two entries", PacketBytes(0).Reliable(0, message).Reliable(1, message).Get(), false},
        {"unreliable", PacketBytes(0).Entry(0, 0, message).Get(), false},
        {"fragment", PacketBytes(0).Entry(3, 0, Fragment(0, 0, 2, message)).Get(), false},
        {"bytes after it", trailing, false},
        {"no entry", PacketBytes(0).Get(), false},
    };
    for (const Case& c : cases) {
        ReliableChannel fast;
        ReliableChannel usual;
        const Bytes lead(c.packet.begin(), c.packet.begin() + std::min(c.packet.size(), ReliableChannel::kLeadBytes));
        // The size is checked first because the lead bytes must exist before the channel looks at
        // them. The packet without entries has just the ten header bytes.
        const bool whole = c.packet.size() >= ReliableChannel::kLeadBytes &&
                           fast.IsNextWholeMessage(c.packet.data(), c.packet.size());
        EXPECT_EQ(whole, c.whole) << c.what;
        if (!whole) {
            continue;
        }
        std::vector<Bytes> got;
        // The channel can hand over a message as a pointer and size, which has to be copied, or as
        // a vector the sink may move from. The sink accepts both and records the content alike.
        struct Sink {
            std::vector<Bytes>& got;
            void operator()(const std::uint8_t* data, std::size_t size) { got.emplace_back(data, data + size); }
            void operator()(Bytes& bytes) {
                got.push_back(std::move(bytes));
                // Leaves a recognisable vector behind, so the test can tell afterwards whether the
                // caller's own buffer was the one handed over.
                bytes = Bytes(3, 1);  // a spare for the caller
            }
        } sink{got};
        // The caller keeps the packet in two parts: the lead bytes with both headers, and the
        // remainder, which is the message itself. That split is what allows the message to be
        // moved out without a copy.
        Bytes rest(c.packet.begin() + ReliableChannel::kLeadBytes, c.packet.end());
        fast.ReceiveNextWhole(c.packet.data(), rest, 0.5, sink);
        const std::vector<Bytes> expected = Deliver(usual, c.packet, 0.5);
        EXPECT_EQ(got, expected) << c.what;
        // Holding the sink's spare proves that the message went through the vector overload using
        // this very buffer.
        EXPECT_EQ(rest, Bytes(3, 1)) << c.what;
        EXPECT_EQ(fast.AckBits(), usual.AckBits()) << c.what;
        EXPECT_EQ(fast.IsAckOwed(), usual.IsAckOwed()) << c.what;
        // The next packet's header shows the sequence and acknowledgement state, so equal bytes
        // mean that the shortcut recorded the arrival like the usual path.
        EXPECT_EQ(fast.BuildPacket(0.6), usual.BuildPacket(0.6)) << c.what;
        // The next one is the next whole message now, on both.
        const Bytes next = PacketBytes(1).Reliable(1, message).Get();
        EXPECT_TRUE(fast.IsNextWholeMessage(next.data(), next.size())) << c.what;
        // Its id now lies behind the next expected one, so a repeat goes to the usual path.
        EXPECT_FALSE(fast.IsNextWholeMessage(c.packet.data(), c.packet.size())) << c.what;  // a repeat
    }
    // With a later message held, the next one is left to ReceiveInto, which
    // delivers both.
    ReliableChannel channel;
    EXPECT_TRUE(Deliver(channel, PacketBytes(0).Reliable(1, message).Get(), 0.0).empty());
    const Bytes next = PacketBytes(1).Reliable(0, message).Get();
    // The shortcut hands over a single message. Here id 0 also releases the held id 1, so both
    // have to go through the full receive.
    EXPECT_FALSE(channel.IsNextWholeMessage(next.data(), next.size()));
    EXPECT_EQ(Deliver(channel, next, 0.0).size(), 2u);
}

TEST(ReliableChannelTest, NothingReceivedIsNotAnAckOfPacketZero) {
    ReliableChannel a;
    ReliableChannel b;
    const Bytes message = {42};
    ASSERT_TRUE(a.Queue(message.data(), message.size(), true));
    const Bytes lost = a.BuildPacket(0.0);  // packet 0 never arrives

    // b has received nothing, so its header says ack 0 with no ack bits.
    (void)Deliver(a, b.BuildPacket(0.01), 0.02);
    // If ack 0 were taken at face value, the lost message would be dropped from the queue and
    // never resent.
    EXPECT_EQ(a.GetUnackedReliableCount(), 1);
    // No round-trip sample may come from it either, or it would shift the resend interval.
    EXPECT_FLOAT_EQ(a.GetRoundTripTime(), 0.0f);

    // The resend arrives; a duplicate of the lost packet later is dropped.
    ASSERT_TRUE(a.NeedsFlush(0.1));
    // The message now travels in packet 1 with the same reliable id 0, which lets the receiver
    // recognise the late copy from packet 0.
    EXPECT_TRUE(Deliver(b, a.BuildPacket(0.1), 0.1) == std::vector<Bytes>{{42}});
    EXPECT_TRUE(Deliver(b, lost, 0.15).empty());
    EXPECT_EQ(b.GetDuplicatesReceived(), 1u);
    (void)Deliver(a, b.BuildPacket(0.15), 0.2);
    // This header says ack 1 with bit 0 set for packet 0, so it can no longer be confused with
    // nothing received.
    EXPECT_EQ(a.GetUnackedReliableCount(), 0);
    EXPECT_FALSE(a.NeedsFlush(10.0));
}

TEST(ReliableChannelTest, AnOwedAcknowledgementWaitsForAPacketToRideOnUntilEnoughArriveOrTimePasses) {
    constexpr std::uint32_t every = ReliableChannel::kAckEveryPackets;
    constexpr double delay = ReliableChannel::kAckDelay;
    {
        // Time: not due before the delay, due at it; unreliable traffic owes nothing.
        ReliableChannel channel;
        (void)Deliver(channel, PacketBytes(0).Entry(0, 0, {1}).Get(), 1.0);
        EXPECT_FALSE(channel.IsAckOwed());
        EXPECT_FALSE(channel.IsAckDue(9.0));
        (void)Deliver(channel, PacketBytes(1).Reliable(0, {2}).Get(), 1.0);
        EXPECT_TRUE(channel.IsAckOwed());
        EXPECT_FALSE(channel.IsAckDue(1.0));
        EXPECT_FALSE(channel.IsAckDue(1.0 + delay / 2));
        // A later reliable message does not restart the wait.
        (void)Deliver(channel, PacketBytes(2).Reliable(1, {3}).Get(), 1.0 + delay / 2);
        // The wait is measured from the first unanswered reliable message at 1.0. If each arrival
        // restarted it, steady traffic could put off the acknowledgement again and again.
        EXPECT_TRUE(channel.IsAckDue(1.0 + delay));
    }
    {
        // Count: the kAckEveryPackets-th packet makes it due at once, whatever the clock.
        ReliableChannel channel;
        // Stops one packet short of the limit, with sequences and ids from 0 to every - 2.
        for (std::uint32_t i = 0; i + 1 < every; ++i) {
            (void)Deliver(channel, PacketBytes(static_cast<std::uint16_t>(i)).Reliable(static_cast<std::uint16_t>(i), {}).Get(), 0.0);
        }
        EXPECT_FALSE(channel.IsAckDue(0.0));
        (void)Deliver(channel, PacketBytes(static_cast<std::uint16_t>(every - 1)).Entry(0, 0, {}).Get(), 0.0);
        // The last packet held only an unreliable entry. Once an acknowledgement is owed, such
        // packets count towards the limit too.
        EXPECT_TRUE(channel.IsAckDue(0.0));
        // Any packet built carries the acknowledgement: nothing is owed after it.
        const Bytes packet = channel.BuildPacket(0.0);
        EXPECT_FALSE(channel.IsAckOwed());
        EXPECT_FALSE(channel.IsAckDue(100.0));
        std::uint16_t ack = 0;
        std::memcpy(&ack, &packet[2], sizeof ack);
        // The ack field names the newest sequence received, here every - 1, although that packet
        // carried nothing reliable.
        EXPECT_EQ(ack, every - 1);
        // The count starts again after a built packet.
        (void)Deliver(channel, PacketBytes(static_cast<std::uint16_t>(every)).Reliable(static_cast<std::uint16_t>(every - 1), {}).Get(), 0.0);
        // One reliable packet after the reset owes an acknowledgement again, but it is the first
        // of a new count and has to wait.
        EXPECT_FALSE(channel.IsAckDue(0.0));
    }
}

// A peer that breaks the fragment order in every entry of every packet
// writes a bounded number of warnings: the first burst, then one a second
// that also says how many were held back. Its whole messages still arrive.
TEST(ReliableChannelTest, AFloodOfOutOfSequenceFragmentsWritesBoundedWarnings) {
    test::LogCapture log;
    ReliableChannel channel;
    std::uint16_t id = 0;
    for (std::uint16_t sequence = 0; sequence < 100; ++sequence) {
        PacketBytes packet(sequence);
        for (int i = 0; i < 10; ++i, ++id) {
            // Index 1 of 2 comes without index 0, so each entry breaks the order. The ids go on
            // without gaps, so every fragment is processed at once instead of being held.
            packet.Entry(3, id, Fragment(id, 1, 2, {1}));
        }
        EXPECT_TRUE(Deliver(channel, packet.Get(), 5.0 + sequence * 0.001).empty());
    }
    // All 1000 bad fragments arrive within a tenth of a second, so just the burst is written.
    EXPECT_EQ(CountContaining(log, "out of sequence"), ReliableChannel::kWarningBurst);
    // Sent more than a second later: one more bad fragment that earns a warning, and a whole
    // message with the following id that must still get through.
    const Bytes late = PacketBytes(100).Entry(3, id, Fragment(id, 1, 2, {1})).Reliable(id + 1, {42}).Get();
    EXPECT_EQ(Deliver(channel, late, 6.1), (std::vector<Bytes>{{42}}));
    EXPECT_EQ(CountContaining(log, "out of sequence"), ReliableChannel::kWarningBurst + 1);
    // The total held back is the 1000 fragments of the flood minus those already reported in the
    // burst.
    EXPECT_TRUE(log.Has(std::to_string(1000 - ReliableChannel::kWarningBurst) +
                        " more warnings about reliable fragments were held back"));
}

TEST(ReliableChannelTest, ReliableFragmentsOutOfSequenceDropTheMessage) {
    test::LogCapture log;
    ReliableChannel channel;
    const Bytes packet = PacketBytes(0)
                             .Entry(3, 0, Fragment(7, 0, 3, {1}))
                             .Entry(3, 1, Fragment(7, 2, 3, {3}))
                             .Entry(3, 2, Fragment(7, 1, 3, {2}))
                             .Get();
    // Index 2 follows index 0, which spoils the group. The late index 1 cannot repair it, as
    // reliable fragments have to come in index order.
    EXPECT_TRUE(Deliver(channel, packet, 0.0).empty());
    EXPECT_TRUE(log.Has("Reliable fragment out of sequence (group 7 index 2); dropping message"));

    // Malformed fragment headers vanish without a word; whole messages still go.
    const Bytes bad = PacketBytes(1)
                          .Entry(3, 3, {1, 2, 3})
                          .Entry(3, 4, Fragment(8, 0, 0, {}))
                          .Entry(3, 5, Fragment(8, 2, 2, {}))
                          .Entry(3, 6, Fragment(9, 0, 2, {4}))
                          .Entry(3, 7, Fragment(9, 1, 2, {5}))
                          .Get();
    // The first three are too short for a fragment header, have a count of zero, or have an index
    // equal to the count. They still use up ids 3 to 5; otherwise the valid pair with ids 6 and 7
    // would wait behind a gap.
    EXPECT_TRUE(Deliver(channel, bad, 0.0) == (std::vector<Bytes>{{4, 5}}));
}

TEST(ReliableChannelTest, UnreliableFragmentGroupsExpireAndEvict) {
    ReliableChannel channel;
    // A group missing its second fragment for more than a second is dropped.
    (void)Deliver(channel, PacketBytes(0).Entry(2, 0, Fragment(1, 0, 2, {1})).Get(), 0.0);
    EXPECT_EQ(channel.GetFragmentGroupCount(), 1u);
    (void)Deliver(channel, PacketBytes(1).Get(), 1.0);
    // At exactly one second the group is still kept; it goes once more than a second has passed.
    // Here a packet without entries is enough to trigger the expiry.
    EXPECT_EQ(channel.GetFragmentGroupCount(), 1u);
    (void)Deliver(channel, PacketBytes(2).Get(), 1.01);
    EXPECT_EQ(channel.GetFragmentGroupCount(), 0u);
    EXPECT_EQ(channel.GetFragmentGroupsDropped(), 1u);
    EXPECT_EQ(channel.GetUnreliableBytesHeld(), 0u);

    // 32 open groups; the 33rd evicts the one that started first.
    for (std::uint16_t g = 0; g < 32; ++g) {
        (void)Deliver(channel, PacketBytes(3).Entry(2, 0, Fragment(100 + g, 0, 2, {1})).Get(), 2.0 + g * 0.01);
    }
    (void)Deliver(channel, PacketBytes(4).Entry(2, 0, Fragment(200, 0, 2, {1})).Get(), 2.5);
    // Group 100 started first, at 2.0, and was evicted. At 2.5 no group is older than a second, so
    // the second drop counted is this eviction and not an expiry.
    EXPECT_EQ(channel.GetFragmentGroupCount(), 32u);
    EXPECT_EQ(channel.GetFragmentGroupsDropped(), 2u);
    // Group 101 started right after the evicted one and is still complete enough to finish, which
    // shows that just one group was removed.
    EXPECT_TRUE(Deliver(channel, PacketBytes(5).Entry(2, 0, Fragment(101, 1, 2, {2})).Get(), 2.5) ==
                (std::vector<Bytes>{{1, 2}}));
    // Group 100 is gone: its second fragment starts a new group that stays incomplete.
    EXPECT_TRUE(Deliver(channel, PacketBytes(6).Entry(2, 0, Fragment(100, 1, 2, {2})).Get(), 2.5).empty());
    // Finishing group 101 left 31 groups and the restarted group 100 makes 32 again, so no further
    // eviction was needed.
    EXPECT_EQ(channel.GetFragmentGroupCount(), 32u);
    EXPECT_EQ(channel.GetFragmentGroupsDropped(), 2u);
    // A count that disagrees with its group's, or a repeated slot, is ignored.
    EXPECT_TRUE(Deliver(channel, PacketBytes(7).Entry(2, 0, Fragment(102, 1, 3, {2})).Get(), 2.5).empty());
    // Slot 0 is already filled. The repeat with 9 must not replace the stored 1, as the completed
    // message below shows.
    EXPECT_TRUE(Deliver(channel, PacketBytes(8).Entry(2, 0, Fragment(102, 0, 2, {9})).Get(), 2.5).empty());
    EXPECT_TRUE(Deliver(channel, PacketBytes(9).Entry(2, 0, Fragment(102, 1, 2, {2})).Get(), 2.5) ==
                (std::vector<Bytes>{{1, 2}}));
}

TEST(ReliableChannelTest, HeldReliableMessagesStayWithinTheWindow) {
    constexpr std::uint16_t kWindow = ReliableChannel::kMaxHeldReliable;
    ReliableChannel channel;
    // Too far ahead: the packet is dropped whole, neither held nor acknowledged.
    EXPECT_TRUE(Deliver(channel, PacketBytes(0).Reliable(kWindow, {1}).Get(), 0.0).empty());
    // With id 0 expected next, the window covers ids 0 to kWindow - 1, so id kWindow is the first
    // one outside.
    EXPECT_EQ(channel.GetPacketsRefused(), 1u);
    EXPECT_EQ(channel.GetHeldReliableCount(), 0u);
    EXPECT_EQ(channel.BuildPacket(0.0), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // Ids 1 .. window-1 are held; a packet with the missing id 0 and one just
    // inside the window measured from where delivery then stands is taken.
    for (std::uint16_t id = 1; id < kWindow; ++id) {
        (void)Deliver(channel, PacketBytes(id).Reliable(id, {}).Get(), 0.0);
    }
    // Every place in the window except the missing id 0 is filled, and none of these packets was
    // refused.
    EXPECT_EQ(channel.GetHeldReliableCount(), kWindow - 1u);
    EXPECT_EQ(channel.GetPacketsRefused(), 1u);
    const auto delivered =
        Deliver(channel, PacketBytes(kWindow).Reliable(0, {}).Reliable(2 * kWindow - 1, {}).Get(), 0.0);
    // Id 0 releases ids 1 to kWindow - 1 with it, kWindow messages in all. The next expected id is
    // then kWindow, so 2 * kWindow - 1 is the last one inside the window and is held. Measured
    // from the position before delivery it would have been refused.
    EXPECT_EQ(delivered.size(), std::size_t{kWindow});
    EXPECT_EQ(channel.GetHeldReliableCount(), 1u);
    EXPECT_EQ(channel.GetPacketsRefused(), 1u);

    // Old ids in a packet count as duplicates, not against the window.
    EXPECT_TRUE(
        Deliver(channel, PacketBytes(kWindow + 1).Reliable(3, {}).Reliable(2 * kWindow - 2, {}).Get(), 0.0).empty());
    EXPECT_EQ(channel.GetPacketsRefused(), 1u);
    // Id 3 was delivered long ago. It is skipped, while the other entry of the same packet is
    // still taken and held.
    EXPECT_EQ(channel.GetDuplicatesReceived(), 1u);
    EXPECT_EQ(channel.GetHeldReliableCount(), 2u);
    EXPECT_TRUE(Deliver(channel, PacketBytes(kWindow + 2).Reliable(2 * kWindow, {}).Get(), 0.0).empty());
    // Delivery still stands at kWindow, because that id never came, so 2 * kWindow is one step too
    // far.
    EXPECT_EQ(channel.GetPacketsRefused(), 2u);
    EXPECT_EQ(channel.GetHeldReliableCount(), 2u);
}

TEST(ReliableChannelTest, UnreliableFragmentsPastTheBudgetAreRefused) {
    ReliableChannel channel;
    const Bytes slice(1329, 7);
    // Each stored fragment is charged its slice plus a fixed overhead, so that many tiny slices
    // cannot slip under a limit on content alone.
    const std::size_t cost = slice.size() + ReliableChannel::kFragmentOverhead;
    const std::size_t fits = ReliableChannel::kUnreliableBudget / cost;
    std::uint16_t sequence = 0;
    // Sends one fragment more than fits. The count of 65535 keeps the group from completing and
    // giving its bytes back.
    for (std::uint16_t index = 0; index <= fits; ++index) {
        (void)Deliver(channel, PacketBytes(sequence++).Entry(2, 0, Fragment(5, index, 65535, slice)).Get(), 0.0);
    }
    EXPECT_EQ(channel.GetFragmentsRefused(), 1u);
    // The refused fragment adds nothing, and the ones already stored stay.
    EXPECT_EQ(channel.GetUnreliableBytesHeld(), fits * cost);
    // A new group cannot start while the budget is spent; once the stale group
    // expires, the budget is free again.
    (void)Deliver(channel, PacketBytes(sequence++).Entry(2, 0, Fragment(6, 0, 2, slice)).Get(), 0.5);
    EXPECT_EQ(channel.GetFragmentsRefused(), 2u);
    // The refused fragment of group 6 must not leave an empty group behind.
    EXPECT_EQ(channel.GetFragmentGroupCount(), 1u);
    (void)Deliver(channel, PacketBytes(sequence++).Get(), 1.5);
    // The group began at 0.0 and is past its one second at 1.5, so its whole charge is returned.
    EXPECT_EQ(channel.GetUnreliableBytesHeld(), 0u);
}

TEST(ReliableChannelTest, OverlongReliableMessagesAreDroppedOnce) {
    test::LogCapture log;
    ReliableChannel channel;
    const Bytes slice(1329, 1);
    // The limit of 1048576 divided by 1329 is 788, and 788 slices make 1047252 bytes. The 789th
    // brings the sum to 1048581 and crosses the limit. Adding 2 gives 790 fragments, so one more
    // arrives after the message was dropped.
    const std::uint16_t count = ReliableChannel::kMaxMessageBytes / slice.size() + 2;
    std::vector<Bytes> delivered;
    std::uint16_t sequence = 0;
    for (std::uint16_t index = 0; index < count; ++index) {
        for (Bytes& m : Deliver(channel, PacketBytes(sequence++).Entry(3, index, Fragment(3, index, count, slice)).Get(),
                                0.0)) {
            delivered.push_back(std::move(m));
        }
    }
    const Bytes after = {9};
    // The fragments used ids 0 to count - 1, so this message has the next id. It arrives only if
    // the dropped fragments still moved the delivery position on.
    for (Bytes& m : Deliver(channel, PacketBytes(sequence++).Reliable(count, after).Get(), 0.0)) {
        delivered.push_back(std::move(m));
    }
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], after);
    EXPECT_TRUE(log.Has("Reliable message of fragment group 3 exceeds 1048576 bytes; dropping it"));
    // The fragment after the drop belongs to a message already given up, so it must be ignored
    // without a second, misleading warning.
    EXPECT_FALSE(log.Contains("out of sequence"));
}

// A lossy, duplicating, reordering link between two channels.
struct Link {
    // A packet on its way, with the time from which Arrived may return it.
    struct InFlight {
        double arrival;
        Bytes packet;
    };
    // A fixed seed makes the same losses and delays come back on every run, so a failure can be
    // repeated.
    std::mt19937 random{1234};
    double loss = 0.0;
    double duplicate = 0.0;
    double minDelay = 0.01;
    double maxDelay = 0.01;
    std::vector<InFlight> flying;

    void Send(Bytes packet, double now) {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::uniform_real_distribution<double> delay(minDelay, maxDelay);
        if (unit(random) < loss) {
            return;
        }
        // The copy draws its own delay, so the two can arrive far apart and in either order.
        // Reordering between packets comes from the random delays in the same way.
        if (unit(random) < duplicate) {
            flying.push_back({now + delay(random), packet});
        }
        flying.push_back({now + delay(random), std::move(packet)});
    }
    std::vector<Bytes> Arrived(double now) {
        std::vector<Bytes> arrived;
        // The sort is stable, so packets with equal arrival times keep the order in which they
        // were sent; a link with a fixed delay and no jitter never reorders.
        std::stable_sort(flying.begin(), flying.end(),
                         [](const InFlight& a, const InFlight& b) { return a.arrival < b.arrival; });
        while (!flying.empty() && flying.front().arrival <= now) {
            arrived.push_back(std::move(flying.front().packet));
            flying.erase(flying.begin());
        }
        return arrived;
    }
};

TEST(ReliableChannelTest, LossyLinksDeliverEveryReliableMessageOnceInOrder) {
    struct Case {
        double loss;
        double duplicate;
        double minDelay;
        double maxDelay;
        // The last case queues 1500 at once, to push the sender against the limit on how far it
        // may run ahead.
        std::size_t burst;  // messages queued at once
    };
    const Case cases[] = {
        {0.0, 0.0, 0.01, 0.01, 50},  {0.2, 0.0, 0.01, 0.05, 50},  {0.0, 0.3, 0.0, 0.08, 50},
        {0.3, 0.2, 0.0, 0.15, 50},   {0.1, 0.1, 0.0, 0.1, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "loss " << c.loss << " duplicate " << c.duplicate << " burst " << c.burst);
        ReliableChannel a;
        ReliableChannel b;
        a.SetMaxPacketSize(1350);
        b.SetMaxPacketSize(1350);
        // The two directions have different seeds, so losses on one side do not mirror those on
        // the other.
        Link aToB{std::mt19937(7), c.loss, c.duplicate, c.minDelay, c.maxDelay, {}};
        Link bToA{std::mt19937(8), c.loss, c.duplicate, c.minDelay, c.maxDelay, {}};

        std::mt19937 sizes(99);
        std::vector<Bytes> sent;
        std::vector<Bytes> received;
        const std::size_t total = 300 + c.burst;
        double now = 0.0;
        // A step is 5 milliseconds, so the limit of 20000 allows 100 simulated seconds. If
        // messages stay missing, the loop ends and the size check below fails instead of hanging.
        for (int step = 0; step < 20000 && received.size() < total; ++step) {
            now += 0.005;
            // Queue a burst first, then a trickle, mixing sizes across the
            // fragment boundary with unreliable noise.
            const std::size_t queueNow = step == 0 ? c.burst : (sent.size() < total && step % 3 == 0 ? 1 : 0);
            for (std::size_t k = 0; k < queueNow; ++k) {
                // Every tenth message has 1300 to 4299 bytes before its marker, which spans the
                // 1335 that still fit whole; the others stay below 200.
                const std::size_t size = sent.size() % 10 == 0 ? 1300 + sizes() % 3000 : sizes() % 200;
                Bytes message = Pattern(size, static_cast<std::uint8_t>(sent.size()));
                // The first byte tells the two kinds apart on arrival, as Receive returns reliable
                // and unreliable messages in one list.
                message.insert(message.begin(), 'R');
                sent.push_back(message);
                ASSERT_TRUE(a.Queue(message.data(), message.size(), true));
                Bytes noise = Pattern(sizes() % 2000, 0xEE);
                noise.insert(noise.begin(), 'U');
                ASSERT_TRUE(a.Queue(noise.data(), noise.size(), false));
            }
            // Sends all that is due in this step; the cap of 256 packets keeps a channel that
            // always asks to flush from looping forever.
            for (int n = 0; n < 256 && (a.NeedsFlush(now) || a.IsAckOwed()); ++n) {
                aToB.Send(a.BuildPacket(now), now);
            }
            // The receiver answers as soon as an acknowledgement is owed, without waiting for it
            // to fall due, and with at most one packet a step.
            if (b.NeedsFlush(now) || b.IsAckOwed()) {
                bToA.Send(b.BuildPacket(now), now);
            }
            for (const Bytes& packet : aToB.Arrived(now)) {
                for (Bytes& message : b.Receive(packet.data(), packet.size(), now)) {
                    // Unreliable noise may be lost, repeated or reordered, so it is left out of
                    // the comparison.
                    if (message.empty() || message[0] != 'U') {
                        received.push_back(std::move(message));
                    }
                }
            }
            for (const Bytes& packet : bToA.Arrived(now)) {
                (void)a.Receive(packet.data(), packet.size(), now);
            }
        }
        // Equal sizes come first, as the loop below indexes both lists. Together they rule out
        // lost, repeated and swapped messages.
        ASSERT_EQ(received.size(), sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            ASSERT_EQ(received[i], sent[i]) << "message " << i;
        }
        EXPECT_EQ(b.GetHeldReliableCount(), 0u);
        // Buffers of retired messages were reused, and only a bounded number is kept.
        EXPECT_GT(a.GetSpareBufferCount(), 0u);
        EXPECT_LE(a.GetSpareBufferCount(), ReliableChannel::kMaxSpareBuffers);
        // The sender never runs further ahead than the receiver holds, even
        // with a burst larger than that: nothing is refused and sent again.
        EXPECT_EQ(b.GetPacketsRefused(), 0u);
    }
}

}  // namespace
}  // namespace kavo::net

namespace kavo::net {
namespace {

// The reliable ids a packet carries, in packet order.
std::vector<std::uint16_t> ReliableIds(const Bytes& packet) {
    // Walks the entries by their size fields from offset 10, behind the packet header. It does no
    // bounds checks, so it is meant for packets that a channel built itself.
    std::vector<std::uint16_t> ids;
    std::size_t at = 10;
    for (std::uint16_t i = 0; i < HeaderU16(packet, 8); ++i) {
        if ((packet[at] & 1) != 0) {
            ids.push_back(HeaderU16(packet, at + 1));
        }
        // Moves past the five bytes of entry header and the content, also for entries that are not
        // reliable; otherwise the next flags would be read from the wrong place.
        at += 5 + HeaderU16(packet, at + 3);
    }
    return ids;
}

TEST(ReliableChannelTest, APeerThatAcknowledgesNothingCanMakeItsSenderHoldOnlySoMuch) {
    struct Case {
        const char* what;
        std::size_t size;      // of each message
        std::size_t accepted;  // messages queued before the first refusal
    };
    // Two limits apply, one on the number of pieces and one on their bytes, and whichever is
    // reached first decides. For 100000 bytes, 75 slices of 1329 hold 99675, so a 76th is needed
    // and the message costs 100000 + 456 bytes.
    const Case cases[] = {
        {"pieces", 10, ReliableChannel::kMaxQueuedReliable},
        {"bytes", 1335, ReliableChannel::kMaxQueuedReliableBytes / 1335},
        // 1336 bytes: two fragments, so the pieces run out first.
        {"fragment pieces", 1336, ReliableChannel::kMaxQueuedReliable / 2},
        // 100,000 bytes: 76 fragments, with 6 header bytes each.
        {"fragment bytes", 100000, ReliableChannel::kMaxQueuedReliableBytes / (100000 + 76 * 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReliableChannel a;
        a.SetMaxPacketSize(1350);
        const Bytes message = Pattern(c.size, 1);
        std::size_t accepted = 0;
        // Nothing is built or acknowledged in between, so the queue can only grow until Queue
        // refuses.
        while (a.Queue(message.data(), message.size(), true)) {
            ++accepted;
        }
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_LE(a.GetQueuedReliableCount(), ReliableChannel::kMaxQueuedReliable);
        EXPECT_LE(a.GetUnackedReliableBytes(), ReliableChannel::kMaxQueuedReliableBytes);
        // Pieces that were never sent count as unacknowledged too. A refused message must leave
        // none of its fragments in either count.
        EXPECT_EQ(a.GetUnackedReliableCount(), static_cast<std::int32_t>(a.GetQueuedReliableCount()));
        // Unreliable messages are not held back by it.
        EXPECT_TRUE(a.Queue(message.data(), message.size(), false));
    }

    // Acknowledged pieces make room again; with the queue kept full across
    // several wraps of the 16-bit ids, every message arrives once, in order.
    ReliableChannel a;
    ReliableChannel b;
    // Counts in 32 bits, so the value stored in a message stays unique while the 16-bit ids wrap.
    std::uint32_t queued = 0;
    const auto fill = [&] {
        for (;;) {
            Bytes message(4);
            std::memcpy(message.data(), &queued, 4);
            // A refused message leaves the counter alone, so the next call tries the same value
            // again and the numbers have no gaps.
            if (!a.Queue(message.data(), message.size(), true)) {
                return;
            }
            ++queued;
        }
    };
    fill();
    std::uint32_t delivered = 0;
    double now = 0.0;
    // Three times 65536 messages take the ids through several wraps.
    while (queued < 3 * 65536) {
        // Each round moves past the lower resend bound of 0.1, so a piece left unacknowledged in
        // the round before would be sent again.
        now += 0.2;
        while (a.NeedsFlush(now)) {
            const Bytes packet = a.BuildPacket(now);
            for (const Bytes& m : b.Receive(packet.data(), packet.size(), now)) {
                std::uint32_t value = 0;
                std::memcpy(&value, m.data(), 4);
                ASSERT_EQ(value, delivered);
                ++delivered;
            }
        }
        const Bytes ack = b.BuildPacket(now);
        (void)a.Receive(ack.data(), ack.size(), now);
        fill();
        ASSERT_LE(a.GetQueuedReliableCount(), ReliableChannel::kMaxQueuedReliable);
    }
    // Whatever was queued but not yet delivered must still be in the sender's queue, which has a
    // fixed limit.
    EXPECT_GE(delivered, queued - ReliableChannel::kMaxQueuedReliable);
    // No piece was sent again after delivery, so the single acknowledgement packet of each round
    // covered all that the round had sent.
    EXPECT_EQ(b.GetDuplicatesReceived(), 0u);
}

TEST(ReliableChannelTest, SendsGoAheadOfTheReceiverOnlyAsFarAsItHoldsAndResendInTheirOrder) {
    ReliableChannel a;
    ReliableChannel b;
    // 500 more than the receiver may hold, so the sender has to stop at the window while messages
    // still wait.
    const std::size_t total = ReliableChannel::kMaxHeldReliable + 500;
    for (std::size_t i = 0; i < total; ++i) {
        const Bytes message = Pattern(1, static_cast<std::uint8_t>(i));
        ASSERT_TRUE(a.Queue(message.data(), message.size(), true));
    }
    // Nothing acknowledged: the first window goes out, then nothing until
    // the resend interval, then the same ids again, oldest send first.
    std::vector<std::uint16_t> first;
    while (a.NeedsFlush(0.0)) {
        const Bytes packet = a.BuildPacket(0.0);
        const std::vector<std::uint16_t> ids = ReliableIds(packet);
        first.insert(first.end(), ids.begin(), ids.end());
    }
    // Exactly one window: with id 0 unacknowledged, the id after the window could be refused by
    // the receiver, so it is not sent.
    ASSERT_EQ(first.size(), std::size_t{ReliableChannel::kMaxHeldReliable});
    for (std::size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(first[i], i);
    }
    EXPECT_FALSE(a.NeedsFlush(0.099));
    // A packet can be built at any time, but just before 0.1 it carries no reliable entry, neither
    // a resend nor one of the 500 waiting.
    EXPECT_TRUE(ReliableIds(a.BuildPacket(0.099)).empty());
    std::vector<std::uint16_t> again;
    while (a.NeedsFlush(0.1)) {
        const std::vector<std::uint16_t> ids = ReliableIds(a.BuildPacket(0.1));
        again.insert(again.end(), ids.begin(), ids.end());
    }
    // The same ids in the same order. The waiting messages are not let in, because a resend does
    // not move the window.
    EXPECT_EQ(again, first);
    EXPECT_EQ(a.GetResends(), first.size());

    // Once the receiver has them and says so, the rest follow.
    std::vector<Bytes> delivered;
    double now = 0.2;
    // Each round sends what the window allows, then one acknowledgement moves it on. The cap of 20
    // rounds ends the test if progress stops.
    for (int round = 0; round < 20 && delivered.size() < total; ++round, now += 0.2) {
        while (a.NeedsFlush(now)) {
            const Bytes packet = a.BuildPacket(now);
            for (Bytes& m : b.Receive(packet.data(), packet.size(), now)) {
                delivered.push_back(std::move(m));
            }
        }
        const Bytes ack = b.BuildPacket(now);
        (void)a.Receive(ack.data(), ack.size(), now);
    }
    ASSERT_EQ(delivered.size(), total);
    // No packet went beyond what the receiver could hold, so none had to be refused.
    EXPECT_EQ(b.GetPacketsRefused(), 0u);
    for (std::size_t i = 0; i < total; ++i) {
        ASSERT_EQ(delivered[i], Pattern(1, static_cast<std::uint8_t>(i)));
    }
}

TEST(ReliableChannelTest, WhatAllChannelsHoldStaysWithinTheProcessBudget) {
    // One object serves the whole process, so other channels may already have used some of it. The
    // test therefore measures everything against the values found here.
    ReceiveBudget& budget = ReceiveBudget::Get();
    const std::size_t limit = budget.GetLimit();
    const std::size_t usedBefore = budget.GetUsed();
    const std::uint64_t refusalsBefore = budget.GetRefusals();
    budget.SetLimit(usedBefore + 3000);
    {
        ReliableChannel a;
        ReliableChannel b;
        // Held messages (id 0 missing) are charged to the budget...
        EXPECT_TRUE(Deliver(a, PacketBytes(0).Reliable(1, Pattern(1000, 1)).Get(), 0.0).empty());
        EXPECT_TRUE(Deliver(b, PacketBytes(0).Reliable(1, Pattern(1000, 2)).Get(), 0.0).empty());
        // The two channels draw on the same budget, which leaves 1000 of the 3000 bytes.
        EXPECT_EQ(budget.GetUsed(), usedBefore + 2000);
        // ...and a packet that would need more than is left is refused whole,
        // unacknowledged, in any channel.
        EXPECT_TRUE(Deliver(b, PacketBytes(1).Reliable(2, Pattern(1001, 3)).Get(), 0.0).empty());
        EXPECT_EQ(b.GetPacketsRefused(), 1u);
        // Had packet 1 been accepted, bit 0 would now stand for packet 0. Without an
        // acknowledgement the sender will send the refused packet's content again.
        EXPECT_EQ(b.AckBits(), 0u);
        EXPECT_EQ(budget.GetRefusals(), refusalsBefore + 1);
        // Messages delivered at once need no room.
        EXPECT_EQ(Deliver(b, PacketBytes(2).Reliable(0, Pattern(2000, 4)).Get(), 0.0).size(), 2u);
        // Id 0 released the message that the second channel held, and its 1000 bytes were given
        // back; the first channel still holds its own.
        EXPECT_EQ(budget.GetUsed(), usedBefore + 1000);
    }
    EXPECT_EQ(budget.GetUsed(), usedBefore);  // released with the channels
    // The limit outlives this test and would starve later ones. The checks above are EXPECTs,
    // which do not return early, so a failed one still leads here.
    budget.SetLimit(limit);
}

}  // namespace
}  // namespace kavo::net
