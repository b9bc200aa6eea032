#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/core/log_throttle.h"
#include "engine/net/transport/receive_budget.h"
#include "engine/net/transport/ring_queue.h"

namespace kavo::net {

/// One packet this side sent, in the ring indexed by sequence modulo 256.
struct SentPacketRecord {
    std::uint16_t sequence = 0;
    double sendTime = 0.0;  // channel clock, seconds
    bool acked = false;
    bool valid = false;
    // The first reliable id the packet carried, kept here (most packets
    // carry one) so acknowledging it reads no list of the packet's ids.
    bool carriesReliable = false;
    std::uint16_t firstReliableId = 0;
};

/// One packet this side received, in the ring indexed by sequence modulo 256.
struct ReceiveRecord {
    std::uint16_t sequence = 0;
    bool received = false;
};

/// Bytes a reliable piece's buffer keeps free in front of the piece: room
/// for a packet's lead (ReliableChannel::kLeadBytes: the packet header and
/// an entry header), so a packet that carries that piece alone is completed
/// around it and sealed from there, without a copy of the piece into the
/// datagram.
inline constexpr std::size_t kPieceRoom = 15;

/// A reliable message (or one fragment of one) waiting for its acknowledgement.
struct PendingReliable {
    std::uint16_t id = 0;
    // kPieceRoom bytes of room, then the message, or a fragment with its
    // 6-byte header; freed once acked.
    std::vector<std::uint8_t> bytes;
    double lastSendTime = -1e9;  // -1e9 until first sent
    double firstSendTime = 0.0;  // when it was first sent (valid once lastSendTime is)
    bool acked = false;
    bool fragment = false;

    [[nodiscard]] const std::uint8_t* Piece() const { return bytes.data() + kPieceRoom; }
    [[nodiscard]] std::size_t PieceSize() const { return bytes.size() - kPieceRoom; }
};

/// One send of a reliable entry, in the order of sending: the entry is due
/// again one resend interval later (longer while the peer acknowledges
/// nothing: ReliableChannel::ResendDue) unless it was acked or resent since.
struct ReliableSend {
    std::uint16_t id = 0;
    double sendTime = 0.0;
};

/// An unreliable message (or fragment) waiting for the next packet.
struct PendingUnreliable {
    std::vector<std::uint8_t> bytes;
    bool fragment = false;
};

/// A reliable message that arrived ahead of the next expected id.
struct HeldReliable {
    std::vector<std::uint8_t> bytes;
    bool fragment = false;
};

/// The fragments of one unreliable message gathered so far.
struct FragmentGroup {
    std::uint16_t total = 0;
    std::uint16_t received = 0;
    double firstArrival = 0.0;
    std::map<std::uint16_t, std::vector<std::uint8_t>> slots;  // by fragment index, without headers
    std::size_t cost = 0;                                      // bytes charged to the channel's budget
};

/// Where a channel hands each message a received packet delivers, in
/// delivery order. A non-owning reference to a callable taking (bytes, size);
/// the bytes are valid only during the call, so a receiver copies them into
/// storage of its own choosing (and may reuse it). A callable that also takes
/// a `std::vector<std::uint8_t>&` is handed a message the channel assembled
/// in a buffer of its own that way instead: it may take the buffer (leaving
/// another, possibly empty, in its place), which spares the copy.
class MessageSink {
public:
    template <typename Fn>
    MessageSink(Fn& fn)  // NOLINT: a sink is made from a callable where it is passed
        : m_object(const_cast<void*>(static_cast<const void*>(&fn))), m_call([](void* object, const std::uint8_t* data, std::size_t size) {
              (*static_cast<Fn*>(object))(data, size);
          }) {
        if constexpr (std::is_invocable_v<Fn&, std::vector<std::uint8_t>&>) {
            m_take = [](void* object, std::vector<std::uint8_t>& bytes) { (*static_cast<Fn*>(object))(bytes); };
        }
    }
    void operator()(const std::uint8_t* data, std::size_t size) const { m_call(m_object, data, size); }
    /// Delivers a whole message held in `bytes`; afterwards `bytes` holds
    /// either the same message or a buffer the caller may reuse.
    void Take(std::vector<std::uint8_t>& bytes) const {
        if (m_take != nullptr) {
            m_take(m_object, bytes);
        } else {
            m_call(m_object, bytes.data(), bytes.size());
        }
    }

private:
    void* m_object;
    void (*m_call)(void*, const std::uint8_t*, std::size_t);
    void (*m_take)(void*, std::vector<std::uint8_t>&) = nullptr;
};

/// The per-peer packet layer: every packet carries the acknowledgement state
/// of the opposite direction (latest sequence and 32 ack bits) and as many
/// queued messages as fit. Reliable messages are resent until acknowledged
/// and delivered once, in order; unreliable ones are sent once. Messages
/// larger than a packet travel as fragments. The channel has no clock or
/// socket: callers pass the time and send what BuildPacket returns.
///
/// What a peer can make the channel hold is bounded: reliable messages are
/// held at most kMaxHeldReliable ids ahead of the next expected one (a packet
/// that would hold more is dropped whole, unacknowledged, so its sender
/// resends it once the gap closes), and reassembled messages are limited to
/// kMaxMessageBytes. What a peer that acknowledges nothing can make its
/// sender hold is bounded too: at most kMaxQueuedReliable reliable pieces
/// (far below half the 16-bit id space, so ids never wrap onto one still
/// waiting) and kMaxQueuedReliableBytes; Queue refuses more. Sending walks
/// only what is due: entries leave in the order they were sent, so a frame
/// costs nothing for a queue that waits. Main thread only.
class ReliableChannel {
public:
    static constexpr std::size_t kRingSize = 256;
    static constexpr std::size_t kPacketHeaderSize = 10;
    static constexpr std::size_t kEntryHeaderSize = 5;
    static constexpr std::size_t kFragmentHeaderSize = 6;
    static constexpr std::size_t kDefaultMaxPacketSize = 1200;
    static constexpr std::size_t kMaxFragmentGroups = 32;
    static constexpr double kFragmentGroupTimeout = 1.0;  // seconds
    static constexpr double kMaxResendInterval = 1.0;     // seconds
    /// Reliable ids further ahead than this are not held.
    static constexpr std::uint16_t kMaxHeldReliable = 1024;
    /// The largest message a channel reassembles (and a transport sends).
    static constexpr std::size_t kMaxMessageBytes = 1u << 20;
    /// What the unreliable fragment groups together may hold, with a fixed
    /// overhead per stored fragment.
    static constexpr std::size_t kUnreliableBudget = 2 * kMaxMessageBytes;
    static constexpr std::size_t kFragmentOverhead = 64;
    /// Reliable pieces a sender keeps from the oldest unacknowledged one to
    /// the newest (acknowledged ones between them included).
    static constexpr std::size_t kMaxQueuedReliable = 4096;
    static_assert(kMaxQueuedReliable < 32768, "ids must never wrap onto a waiting entry");
    /// Bytes of unacknowledged reliable pieces a sender keeps.
    static constexpr std::size_t kMaxQueuedReliableBytes = 4 * kMaxMessageBytes;
    /// Received packets after which an owed acknowledgement goes alone: half
    /// of the 33 one header acknowledges, so an acknowledgement that is lost
    /// is repaired by the next before any packet falls out of reach.
    static constexpr std::uint32_t kAckEveryPackets = 16;
    /// Seconds an owed acknowledgement waits for a packet to ride on: below
    /// one frame, so a peer updated every frame still acknowledges at the
    /// next update, and far below the shortest resend interval (0.1 s), so
    /// the wait never makes the sender resend.
    static constexpr double kAckDelay = 0.005;
    /// A peer can break fragment rules in every entry it sends: after the
    /// first kWarningBurst warnings about its fragments, at most one a second
    /// is logged, and the next logged one says how many were held back.
    static constexpr std::uint32_t kWarningBurst = 10;

    /// True when `a` is newer than `b` in 16-bit wrap-around order.
    [[nodiscard]] static bool SequenceGreater(std::uint16_t a, std::uint16_t b);

    /// The pieces to queue for one message: a copy of it when it fits one
    /// packet, else fragments (6-byte header: group, index, count) of the
    /// next fragment group.
    [[nodiscard]] std::vector<std::vector<std::uint8_t>> Fragment(const std::uint8_t* data, std::size_t size,
                                                                  bool& fragmented);
    /// Appends a piece with the next reliable id; false (nothing queued) when
    /// the reliable queue is at its limits.
    [[nodiscard]] bool QueueReliable(std::vector<std::uint8_t> bytes, bool fragment);
    void QueueUnreliable(std::vector<std::uint8_t> bytes, bool fragment);
    /// Fragment and queue one message. False, with nothing queued, when a
    /// reliable message would take the queue past kMaxQueuedReliable pieces
    /// or kMaxQueuedReliableBytes: the peer is not acknowledging.
    [[nodiscard]] bool Queue(const std::uint8_t* data, std::size_t size, bool reliable);
    /// True when `pieces` more reliable pieces of `bytes` in all would fit.
    [[nodiscard]] bool CanQueueReliable(std::size_t pieces, std::size_t bytes) const;

    /// True when an unreliable message waits or a reliable one is due.
    [[nodiscard]] bool NeedsFlush(double now) const;
    /// The next packet: acknowledgement state and the due messages that fit.
    /// Recorded as sent at `now` whether or not the caller manages to send it.
    [[nodiscard]] std::vector<std::uint8_t> BuildPacket(double now);
    /// BuildPacket into a caller's buffer (replacing its contents), so a
    /// sender can reuse one buffer.
    void BuildPacketInto(double now, std::vector<std::uint8_t>& packet);
    /// BuildPacket into `packet`, which has room for GetMaxPacketSize() bytes;
    /// returns the packet's length. A transport builds straight into the
    /// datagram that carries it.
    [[nodiscard]] std::size_t BuildPacketInto(double now, std::uint8_t* packet);
    /// BuildPacketInto, but a packet that carries one reliable piece alone is
    /// left where that piece waits (its header written in the room before
    /// it) instead of being copied to `packet`: `bytes` points at the
    /// packet's bytes, `packet` or the piece's buffer, until the channel is
    /// next used. A sender that seals from there writes each byte once.
    [[nodiscard]] std::size_t BuildPacketInto(double now, std::uint8_t* packet, const std::uint8_t*& bytes);
    /// The messages one received packet delivers, in delivery order.
    [[nodiscard]] std::vector<std::vector<std::uint8_t>> Receive(const std::uint8_t* data, std::size_t size,
                                                                 double now);
    /// Receive, handing each delivered message to `sink` instead of a new
    /// vector, so a caller can keep the bytes where it likes.
    void ReceiveInto(const std::uint8_t* data, std::size_t size, double now, const MessageSink& sink);
    /// A packet's header and its first entry's header.
    static constexpr std::size_t kLeadBytes = kPacketHeaderSize + kEntryHeaderSize;
    static_assert(kPieceRoom == kLeadBytes, "a piece's room holds a packet's lead");
    /// True when a packet `size` bytes long that starts with `lead`
    /// (kLeadBytes) carries one whole reliable message and nothing else, the
    /// one this channel delivers next, while no later one is held: then
    /// ReceiveNextWhole may take it instead of ReceiveInto, from a buffer
    /// the message was written into directly.
    [[nodiscard]] bool IsNextWholeMessage(const std::uint8_t* lead, std::size_t size) const;
    /// ReceiveInto for a packet IsNextWholeMessage accepted: `lead` is its
    /// start, `message` the rest (the message), handed to the sink's Take.
    void ReceiveNextWhole(const std::uint8_t* lead, std::vector<std::uint8_t>& message, double now,
                          const MessageSink& sink);
    /// Bit i set when sequence (latest - 1 - i) was received; 0 before anything.
    [[nodiscard]] std::uint32_t AckBits() const;

    void SetMaxPacketSize(std::size_t bytes);
    [[nodiscard]] std::size_t GetMaxPacketSize() const { return m_maxPacketSize; }
    /// True when a reliable message arrived since the last packet was built.
    [[nodiscard]] bool IsAckOwed() const { return m_ackOwed; }
    /// True when an owed acknowledgement should leave in a packet of its own
    /// now: kAckEveryPackets packets wait for it, or it has waited kAckDelay.
    /// Until then it rides on the next packet that goes out anyway, so a
    /// peer that sends back (inputs, replies) never costs a datagram for it.
    [[nodiscard]] bool IsAckDue(double now) const;

    // Statistics.
    [[nodiscard]] float GetRoundTripTime() const { return m_rtt; }  // seconds, smoothed; 0 before a sample
    [[nodiscard]] double GetMinResendInterval() const { return m_minResendInterval; }
    /// max(2 x round-trip time, minimum) capped at 1 s.
    [[nodiscard]] double GetResendInterval() const;
    [[nodiscard]] std::uint64_t GetResends() const { return m_resends; }
    [[nodiscard]] std::uint64_t GetDuplicatesReceived() const { return m_duplicates; }
    [[nodiscard]] std::uint64_t GetFragmentGroupsDropped() const { return m_fragmentGroupsDropped; }
    /// Unreliable fragments refused because the groups' budget was spent.
    [[nodiscard]] std::uint64_t GetFragmentsRefused() const { return m_fragmentsRefused; }
    /// Received packets dropped whole because they would hold too much.
    [[nodiscard]] std::uint64_t GetPacketsRefused() const { return m_packetsRefused; }
    [[nodiscard]] std::int32_t GetUnackedReliableCount() const { return m_unackedCount; }
    [[nodiscard]] std::size_t GetUnackedReliableBytes() const { return m_unackedBytes; }
    /// Reliable pieces kept from the oldest unacknowledged to the newest.
    [[nodiscard]] std::size_t GetQueuedReliableCount() const { return m_reliable.size(); }
    [[nodiscard]] std::size_t GetHeldReliableCount() const { return m_held.size(); }
    [[nodiscard]] std::size_t GetFragmentGroupCount() const { return m_groups.size(); }
    [[nodiscard]] std::size_t GetUnreliableBytesHeld() const { return m_unreliableBytes; }

    /// Message buffers kept from acknowledged and sent entries for reuse.
    static constexpr std::size_t kMaxSpareBuffers = 64;
    [[nodiscard]] std::size_t GetSpareBufferCount() const { return m_spareBuffers.size(); }

private:
    /// The reassembly buffer's storage is kept for the next message up to this size.
    static constexpr std::size_t kKeptReassemblyBytes = 64 * 1024;

    // A copy of the bytes after `room` free bytes, in a spare buffer when there is one.
    [[nodiscard]] std::vector<std::uint8_t> TakeBuffer(std::size_t room, const std::uint8_t* data, std::size_t size);
    // A fragment (header and slice) after `room` free bytes, in a spare
    // buffer when there is one.
    [[nodiscard]] std::vector<std::uint8_t> TakeFragment(std::size_t room, std::uint16_t group, std::uint16_t index,
                                                         std::uint16_t count, const std::uint8_t* slice,
                                                         std::size_t size);
    // Appends a piece already in a buffer with kPieceRoom in front, with the
    // next reliable id; the caller checked the queue's limits.
    void PushReliable(std::vector<std::uint8_t> bytes, bool fragment);
    void Recycle(std::vector<std::uint8_t>&& bytes);

    // Takes the acknowledgement of one sent packet: a round-trip sample, and
    // the entries it carried are acknowledged. False when it acknowledges
    // nothing new (an old or repeated sequence, or one whose slot was reused).
    bool ProcessAck(std::uint16_t sequence, double now);
    // Takes a received packet's header (kPacketHeaderSize bytes): marks it
    // received and processes the acknowledgements it carries.
    void AcceptHeader(const std::uint8_t* header, double now);
    void DeliverReliable(std::vector<std::uint8_t> bytes, bool fragment, double now, const MessageSink& sink);
    // One reliable fragment (with its header) into the reassembly.
    void AppendReliableFragment(const std::uint8_t* bytes, std::size_t size, double now, const MessageSink& sink);
    // The throttle's verdict for one warning about a peer's fragments.
    [[nodiscard]] bool MayWarn(double now);
    void DeliverUnreliable(const std::uint8_t* bytes, std::size_t size, bool fragment, double now,
                           const MessageSink& sink);
    void DropStaleGroups(double now);
    void EraseGroup(std::map<std::uint16_t, FragmentGroup>::iterator it);
    // True when delivering the packet's reliable messages would hold one
    // further ahead than kMaxHeldReliable.
    // `storeBytes`: at most what the packet may add to what the channel holds.
    [[nodiscard]] bool WouldOverflowHeld(const std::uint8_t* data, std::size_t size, std::size_t& storeBytes);
    // Brings the process-wide budget's charge up to what the channel holds.
    void SyncCharge();
    [[nodiscard]] PendingReliable* FindPending(std::uint16_t id);
    [[nodiscard]] const PendingReliable* FindPending(std::uint16_t id) const;
    // Marks one entry acknowledged and frees its bytes.
    void AckPending(PendingReliable& entry);
    // Drops acknowledged entries from the front of the queue and sends that
    // no longer stand for a waiting entry from the front of the send order.
    void TrimAcked();
    // When a reliable send at `sendTime` is due again: one resend interval
    // later, or, while nothing has been acknowledged for longer, as long
    // as that (backing off), up to kMaxResendInterval.
    [[nodiscard]] double ResendDue(double sendTime) const;
    // True when the send record stands for an entry still waiting.
    [[nodiscard]] bool IsCurrentSend(const ReliableSend& send) const;
    // The first never-sent entry, when the receiver's window lets it go.
    [[nodiscard]] const PendingReliable* NextFresh() const;

    std::array<SentPacketRecord, kRingSize> m_sent{};
    std::array<ReceiveRecord, kRingSize> m_received{};
    std::uint16_t m_nextSequence = 0;
    std::uint16_t m_latestReceived = 0;
    bool m_hasReceived = false;
    mutable std::uint32_t m_ackBitsCache = 0;  // AckBits() while m_ackBitsFresh
    mutable bool m_ackBitsFresh = false;
    float m_rtt = 0.0f;
    double m_lastAckTime = 0.0;  // when a packet of ours was last acknowledged
    // Contiguous ids from the oldest unacknowledged entry to the newest.
    RingQueue<PendingReliable> m_reliable;
    // Sends of the entries, oldest first; stale ones (acked or resent since)
    // are skipped when they reach the front.
    RingQueue<ReliableSend> m_sendOrder;
    std::uint16_t m_nextUnsent = 0;  // id of the first entry never sent
    std::int32_t m_unackedCount = 0;
    std::size_t m_unackedBytes = 0;
    RingQueue<PendingUnreliable> m_unreliable;
    std::uint16_t m_nextReliableId = 0;
    std::uint16_t m_nextFragmentGroup = 0;
    double m_minResendInterval = 0.1;
    std::size_t m_maxPacketSize = kDefaultMaxPacketSize;
    // The reliable ids each packet of the sent ring carried after its first
    // (SentPacketRecord::firstReliableId), by the same index; a list belongs
    // to the sequence its sent-ring slot holds.
    std::array<std::vector<std::uint16_t>, kRingSize> m_packetContents{};
    std::uint16_t m_nextExpected = 0;
    std::unordered_map<std::uint16_t, HeldReliable> m_held;
    std::size_t m_heldBytes = 0;
    std::vector<std::uint8_t> m_reassembly;
    std::uint16_t m_reassemblyGroup = 0;
    std::uint16_t m_reassemblyNext = 0;
    bool m_reassemblyDiscarding = false;  // the rest of an over-long message is being skipped
    std::map<std::uint16_t, FragmentGroup> m_groups;
    std::size_t m_unreliableBytes = 0;
    std::uint64_t m_fragmentGroupsDropped = 0;
    std::uint64_t m_resends = 0;
    std::uint64_t m_duplicates = 0;
    std::uint64_t m_fragmentsRefused = 0;
    std::uint64_t m_packetsRefused = 0;
    bool m_ackOwed = false;
    double m_ackOwedSince = 0.0;             // when the owed acknowledgement became owed
    std::uint32_t m_receivedSinceBuild = 0;  // packets received since the last one built
    std::vector<std::uint16_t> m_scratchIds;     // working lists of WouldOverflowHeld
    std::vector<std::uint16_t> m_scratchSorted;
    std::vector<std::vector<std::uint8_t>> m_spareBuffers;
    // The last acknowledgement state processed.
    std::uint16_t m_lastAck = 0;
    std::uint32_t m_lastAckBits = 0;
    bool m_hasAckState = false;
    ReceiveCharge m_charge;  // what the channel holds, against the process-wide budget
    core::LogThrottle m_warnings{1.0, kWarningBurst};
};

}  // namespace kavo::net
