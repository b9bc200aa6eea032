/*
 * Carries reliable and unreliable messages over packets that may be lost, repeated or reordered.
 * Outgoing messages are cut into pieces that fit one packet, queued, and packed by
 * BuildPacketInto; a reliable piece stays queued until a packet that carried it is acknowledged.
 * ReceiveInto first decides whether a packet can be taken at all, then applies the acks in its
 * header, then hands its entries to the sink, reliable ones in id order. Sequences and ids are
 * 16-bit and wrap, so they are compared by distance and not by plain value.
 */
#include "engine/net/messages/reliable_channel.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "engine/core/log.h"

namespace kavo::net {

namespace {

// Bits of an entry's flags byte; a piece of a reliable message has both set, which makes 3.
constexpr std::uint8_t kFlagReliable = 1;
constexpr std::uint8_t kFlagFragment = 2;

// Fields can lie at odd addresses in a packet, so they are copied out; reading through a cast
// pointer would be undefined there.
std::uint16_t LoadU16(const std::uint8_t* p) {
    std::uint16_t value = 0;
    std::memcpy(&value, p, sizeof value);
    return value;
}

std::uint32_t LoadU32(const std::uint8_t* p) {
    std::uint32_t value = 0;
    std::memcpy(&value, p, sizeof value);
    return value;
}

void StoreU16(std::uint8_t* p, std::uint16_t value) {
    std::memcpy(p, &value, sizeof value);
}

void StoreU32(std::uint8_t* p, std::uint32_t value) {
    std::memcpy(p, &value, sizeof value);
}

// Writes one entry's header at `at`.
void WriteEntryHeader(std::uint8_t* at, std::uint8_t flags, std::uint16_t id, std::size_t size) {
    at[0] = flags;
    StoreU16(at + 1, id);
    // The field has 16 bits, so a piece must stay within 65535 bytes to be announced in full.
    StoreU16(at + 3, static_cast<std::uint16_t>(size));
}

// Writes one entry (header and bytes) at `at`; returns its length.
std::size_t WriteEntry(std::uint8_t* at, std::uint8_t flags, std::uint16_t id, const std::uint8_t* bytes,
                       std::size_t size) {
    WriteEntryHeader(at, flags, id, size);
    // An empty piece may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size > 0) {
        std::memcpy(at + ReliableChannel::kEntryHeaderSize, bytes, size);
    }
    return ReliableChannel::kEntryHeaderSize + size;
}

// One message entry of a received packet.
struct EntryView {
    std::uint8_t flags = 0;
    std::uint16_t id = 0;
    // Points into the received packet, so it is valid only as long as the caller's data.
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};

// Walks the entries of a packet (at least 10 bytes long), stopping at the
// announced count or at the first entry that is cut short.
template <typename Fn>
void ForEachEntry(const std::uint8_t* data, std::size_t size, Fn&& fn) {
    const std::uint16_t count = LoadU16(data + 8);
    std::size_t offset = ReliableChannel::kPacketHeaderSize;
    for (std::uint16_t i = 0; i < count; ++i) {
        // The offset never passes size, so the subtraction cannot wrap; this holds from the start
        // only because the packet has at least its full header.
        if (size - offset < ReliableChannel::kEntryHeaderSize) {
            return;
        }
        EntryView entry;
        entry.flags = data[offset];
        entry.id = LoadU16(data + offset + 1);
        entry.size = LoadU16(data + offset + 3);
        offset += ReliableChannel::kEntryHeaderSize;
        // The callback sees an entry only when all its bytes are present: a packet announcing
        // three entries but cut inside the third yields two.
        if (size - offset < entry.size) {
            return;
        }
        entry.bytes = data + offset;
        offset += entry.size;
        fn(entry);
    }
}

// The fragment header of a piece, when it is a usable one.
struct FragmentHeader {
    // Shared by all pieces of one message; index runs from 0 to count - 1.
    std::uint16_t group = 0;
    std::uint16_t index = 0;
    std::uint16_t count = 0;
};

bool ReadFragmentHeader(const std::uint8_t* bytes, std::size_t size, FragmentHeader& header) {
    if (size < ReliableChannel::kFragmentHeaderSize) {
        return false;
    }
    header.group = LoadU16(bytes);
    header.index = LoadU16(bytes + 2);
    header.count = LoadU16(bytes + 4);
    // Index 3 of 3 is refused, as is a count of 0. Both reassembly paths rely on index being below
    // count.
    return header.count != 0 && header.index < header.count;
}

}  // namespace

// True when a is ahead of b by less than half the 16-bit range: 2 is greater than 65535, because
// 65535 - 2 = 65533 exceeds 32768. At a distance of exactly 32768 the larger number wins, so two
// values are never each greater than the other.
bool ReliableChannel::SequenceGreater(std::uint16_t a, std::uint16_t b) {
    return (a > b && a - b <= 32768) || (a < b && b - a > 32768);
}

std::vector<std::vector<std::uint8_t>> ReliableChannel::Fragment(const std::uint8_t* data, std::size_t size,
                                                                 bool& fragmented) {
    std::vector<std::vector<std::uint8_t>> pieces;
    // The largest message that fits a packet as its only entry; anything longer is split, and each
    // piece then also needs room for a fragment header.
    const std::size_t whole = m_maxPacketSize - kPacketHeaderSize - kEntryHeaderSize;
    if (size <= whole) {
        fragmented = false;
        pieces.emplace_back(data, data + size);
        return pieces;
    }
    fragmented = true;
    const std::uint16_t group = m_nextFragmentGroup++;
    const std::size_t slice = whole - kFragmentHeaderSize;
    // Rounded up, so the last piece takes the remainder. With headers of 10, 5 and 6 bytes and a
    // limit of 1000, slice is 979, and 2000 bytes make pieces of 979, 979 and 42.
    const std::size_t count = (size + slice - 1) / slice;
    pieces.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t begin = i * slice;
        const std::size_t end = std::min(size, begin + slice);
        std::vector<std::uint8_t> piece(kFragmentHeaderSize + (end - begin));
        StoreU16(&piece[0], group);
        StoreU16(&piece[2], static_cast<std::uint16_t>(i));
        StoreU16(&piece[4], static_cast<std::uint16_t>(count));
        std::memcpy(&piece[kFragmentHeaderSize], data + begin, end - begin);
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

bool ReliableChannel::QueueReliable(std::vector<std::uint8_t> bytes, bool fragment) {
    if (!CanQueueReliable(1, bytes.size())) {
        return false;
    }
    // The copy leaves kLeadBytes free in front of the piece, where BuildPacketInto can later write
    // the headers and so send this buffer as the packet. The caller's buffer then goes to the
    // spares.
    std::vector<std::uint8_t> piece = TakeBuffer(kLeadBytes, bytes.data(), bytes.size());
    Recycle(std::move(bytes));
    PushReliable(std::move(piece), fragment);
    return true;
}

// Gives the piece the next id and appends it. FindPending uses the distance between ids as an
// index, so pieces must enter at the back in id order. The limits are not checked here; callers do
// that first.
void ReliableChannel::PushReliable(std::vector<std::uint8_t> bytes, bool fragment) {
    PendingReliable entry;
    entry.id = m_nextReliableId++;
    entry.bytes = std::move(bytes);
    entry.fragment = fragment;
    ++m_unackedCount;
    // Read before the entry is moved into the queue, which takes its bytes away.
    m_unackedBytes += entry.PieceSize();
    m_reliable.push_back(std::move(entry));
}

bool ReliableChannel::CanQueueReliable(std::size_t pieces, std::size_t bytes) const {
    // Comparing with what is left, instead of adding to what is used, keeps a huge size from
    // overflowing the sum. Acked entries stuck behind an unacked front still count as pieces, but
    // their bytes no longer count.
    return pieces <= kMaxQueuedReliable - m_reliable.size() && bytes <= kMaxQueuedReliableBytes - m_unackedBytes;
}

void ReliableChannel::QueueUnreliable(std::vector<std::uint8_t> bytes, bool fragment) {
    // No lead room is needed, because unreliable pieces are always copied into the packet.
    m_unreliable.push_back(PendingUnreliable{std::move(bytes), fragment});
}

std::vector<std::uint8_t> ReliableChannel::TakeBuffer(std::size_t room, const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes;
    if (!m_spareBuffers.empty()) {
        bytes = std::move(m_spareBuffers.back());
        m_spareBuffers.pop_back();
    }
    if (room == 0) {
        bytes.assign(data, data + size);
        return bytes;
    }
    // A spare still holds its old bytes. Resizing to the room cuts or extends it, so that the data
    // lands directly behind the room.
    bytes.reserve(room + size);
    bytes.resize(room);  // what the room holds is never read before it is written
    bytes.insert(bytes.end(), data, data + size);
    return bytes;
}

// Builds the same piece as Fragment, header then slice, but behind optional lead room and in a
// spare buffer when there is one.
std::vector<std::uint8_t> ReliableChannel::TakeFragment(std::size_t room, std::uint16_t group, std::uint16_t index,
                                                        std::uint16_t count, const std::uint8_t* slice,
                                                        std::size_t size) {
    std::uint8_t header[kFragmentHeaderSize];
    StoreU16(&header[0], group);
    StoreU16(&header[2], index);
    StoreU16(&header[4], count);
    std::vector<std::uint8_t> bytes;
    if (!m_spareBuffers.empty()) {
        bytes = std::move(m_spareBuffers.back());
        m_spareBuffers.pop_back();
        bytes.clear();
    }
    // Reserving the full length first means the appends below cannot reallocate halfway.
    bytes.reserve(room + kFragmentHeaderSize + size);
    bytes.resize(room);
    bytes.insert(bytes.end(), header, header + kFragmentHeaderSize);
    bytes.insert(bytes.end(), slice, slice + size);
    return bytes;
}

// Takes the buffer only when it keeps it. Otherwise the caller's vector is left untouched, still
// holding its bytes, so callers must not assume it is empty afterwards.
void ReliableChannel::Recycle(std::vector<std::uint8_t>&& bytes) {
    // Only buffers of one packet's size at most, and a bounded number: the
    // spares never hold more than a window of whole messages.
    if (m_spareBuffers.size() < kMaxSpareBuffers && bytes.capacity() <= m_maxPacketSize) {
        m_spareBuffers.push_back(std::move(bytes));
    }
}

// Queues a message whole or not at all. For a reliable one the limits are checked for all pieces
// before the first is pushed, so a false return leaves no partial group behind. Unreliable
// messages are not limited here.
bool ReliableChannel::Queue(const std::uint8_t* data, std::size_t size, bool reliable) {
    const std::size_t whole = m_maxPacketSize - kPacketHeaderSize - kEntryHeaderSize;
    if (reliable) {
        const std::size_t slice = whole - kFragmentHeaderSize;
        const std::size_t pieces = size <= whole ? 1 : (size + slice - 1) / slice;
        // Fragment headers count against the byte limit, as they are part of each piece: 2000
        // bytes in three pieces with 6-byte headers need 2018.
        const std::size_t bytes = size <= whole ? size : size + pieces * kFragmentHeaderSize;
        if (!CanQueueReliable(pieces, bytes)) {
            return false;
        }
    }
    // The limits were checked above for every piece.
    if (size <= whole) {
        if (reliable) {
            PushReliable(TakeBuffer(kLeadBytes, data, size), false);
        } else {
            QueueUnreliable(TakeBuffer(0, data, size), false);
        }
        return true;
    }
    // The pieces Fragment makes, built in spare buffers.
    const std::uint16_t group = m_nextFragmentGroup++;
    const std::size_t slice = whole - kFragmentHeaderSize;
    const std::size_t count = (size + slice - 1) / slice;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t begin = i * slice;
        std::vector<std::uint8_t> piece =
            TakeFragment(reliable ? kLeadBytes : 0, group, static_cast<std::uint16_t>(i),
                         static_cast<std::uint16_t>(count), data + begin, std::min(size, begin + slice) - begin);
        if (reliable) {
            PushReliable(std::move(piece), true);
        } else {
            QueueUnreliable(std::move(piece), true);
        }
    }
    return true;
}

// Pieces already queued keep the size they were cut to, so the limit should be set before
// queueing. The lower bound also keeps the slice size at 1 or more, which the piece counts divide
// by.
void ReliableChannel::SetMaxPacketSize(std::size_t bytes) {
    // A packet must hold its header, one entry header, a fragment header and
    // at least one byte of a fragment.
    m_maxPacketSize = std::max(bytes, kPacketHeaderSize + kEntryHeaderSize + kFragmentHeaderSize + 1);
}

// Twice the smoothed round trip, held between the two limits: a round trip of 0.15 gives 0.3.
// While no round trip is measured m_rtt is 0 and the minimum applies.
double ReliableChannel::GetResendInterval() const {
    return std::min(std::max(2.0 * static_cast<double>(m_rtt), m_minResendInterval), kMaxResendInterval);
}

double ReliableChannel::ResendDue(double sendTime) const {
    // Nothing acknowledged since `unanswered`: each resend waits as long as
    // the peer has been silent by then, so the resends of a message spread
    // out twice as far each time (up to the longest interval) instead of
    // repeating every round trip into a peer that takes nothing.
    double unanswered = m_lastAckTime;
    // After an idle time the last ack is old without the peer being at fault, so silence is
    // counted from the first send of the oldest waiting piece when that is later.
    if (!m_reliable.empty() && m_reliable.front().firstSendTime > unanswered) {
        unanswered = m_reliable.front().firstSendTime;
    }
    const double interval = GetResendInterval();
    // With an interval of 0.3 and silence since 10.0, a piece sent at 10.0 is due at 10.3, then at
    // 10.6, then at 11.2, as long as the longest interval is not reached.
    return sendTime + std::min(std::max(interval, sendTime - unanswered), kMaxResendInterval);
}

const PendingReliable* ReliableChannel::NextFresh() const {
    // Once everything has been sent, m_nextUnsent is one past the last queued id and the lookup
    // finds nothing.
    const PendingReliable* entry = FindPending(m_nextUnsent);
    if (entry == nullptr) {
        return nullptr;
    }
    // The receiver holds messages only so far ahead of the one it waits
    // for; sending further ahead would be refused and sent again.
    const auto ahead = static_cast<std::uint16_t>(entry->id - m_reliable.front().id);
    return ahead < kMaxHeldReliable ? entry : nullptr;
}

// A resend adds a new record to m_sendOrder and leaves the old one there; only the record whose
// time matches the entry's last send still counts. Exact comparison works because both times were
// stored from the same value.
bool ReliableChannel::IsCurrentSend(const ReliableSend& send) const {
    const PendingReliable* entry = FindPending(send.id);
    return entry != nullptr && !entry->acked && entry->lastSendTime == send.sendTime;
}

// Lets the owner send a packet for its acks when there is no data to carry them. The packet count
// only matters once a reliable entry has made an ack owed.
bool ReliableChannel::IsAckDue(double now) const {
    // Compared as a deadline, so a clock that moved exactly the delay has reached it.
    return m_ackOwed && (m_receivedSinceBuild >= kAckEveryPackets || now >= m_ackOwedSince + kAckDelay);
}

// Covers data only; an ack that is owed does not count here and has to be asked for through
// IsAckDue.
bool ReliableChannel::NeedsFlush(double now) const {
    if (!m_unreliable.empty() || NextFresh() != nullptr) {
        return true;
    }
    // The front is kept current (TrimAcked), and it is the oldest send.
    return !m_sendOrder.empty() && now >= ResendDue(m_sendOrder.front().sendTime);
}

std::vector<std::uint8_t> ReliableChannel::BuildPacket(double now) {
    std::vector<std::uint8_t> packet;
    BuildPacketInto(now, packet);
    return packet;
}

void ReliableChannel::BuildPacketInto(double now, std::vector<std::uint8_t>& packet) {
    // The packet is written in place, so the buffer needs room for the largest one before it is
    // cut to the written length.
    packet.resize(m_maxPacketSize);
    packet.resize(BuildPacketInto(now, packet.data()));
}

std::size_t ReliableChannel::BuildPacketInto(double now, std::uint8_t* packet) {
    const std::uint8_t* bytes = packet;
    const std::size_t size = BuildPacketInto(now, packet, bytes);
    if (bytes != packet) {
        // A packet completed in a piece's own buffer is copied back, since this form promises the
        // result in the caller's memory.
        std::memcpy(packet, bytes, size);
    }
    return size;
}

// Writes the next packet and points `bytes` at it: into `packet`, or into the queued piece's
// buffer when that piece is the only entry. In the second case the bytes must be sent before acks
// are processed or another packet is built, as either may reuse or rewrite that buffer. `packet`
// needs m_maxPacketSize bytes in both cases.
std::size_t ReliableChannel::BuildPacketInto(double now, std::uint8_t* packet, const std::uint8_t*& bytes) {
    const std::uint16_t sequence = m_nextSequence++;
    // Overwriting the slot also forgets what the packet it held carried:
    // acks for that older sequence are ignored from now on.
    SentPacketRecord& record = m_sent[sequence % kRingSize];
    record = SentPacketRecord{sequence, now, false, true};
    std::vector<std::uint16_t>& ids = m_packetContents[sequence % kRingSize];
    if (!ids.empty()) {
        ids.clear();
    }
    // Each packet carries the current ack state, so building one settles the debt, even if it has
    // no entries.
    m_ackOwed = false;
    m_receivedSinceBuild = 0;

    StoreU16(&packet[0], sequence);
    StoreU16(&packet[2], m_hasReceived ? m_latestReceived : std::uint16_t{0});
    StoreU32(&packet[4], AckBits());

    std::size_t size = kPacketHeaderSize;
    std::uint16_t count = 0;
    // The first reliable piece is copied into `packet` only once another
    // entry joins it; alone, the packet is completed in the piece's room.
    PendingReliable* alone = nullptr;
    // Copies the lone piece in behind its header. This must happen before another entry is written
    // after it; size already includes those bytes.
    const auto settle = [&] {
        if (alone != nullptr) {
            std::memcpy(packet + kLeadBytes, alone->Piece(), alone->PieceSize());
            alone = nullptr;
        }
    };
    // Adds one reliable piece, new or resent, and notes it twice: in the send order, for its next
    // resend, and under this packet's sequence, so an ack can find it. The caller has checked that
    // it fits.
    const auto take = [&](PendingReliable& entry) {
        const std::uint8_t flags = entry.fragment ? kFlagReliable | kFlagFragment : kFlagReliable;
        if (count == 0) {
            WriteEntryHeader(packet + size, flags, entry.id, entry.PieceSize());
            size += kEntryHeaderSize + entry.PieceSize();
            alone = &entry;
        } else {
            settle();
            size += WriteEntry(packet + size, flags, entry.id, entry.Piece(), entry.PieceSize());
        }
        // Must come before lastSendTime is set, since comparing the two times is what recognises a
        // first send.
        if (entry.lastSendTime < entry.firstSendTime) {
            entry.firstSendTime = now;  // its first send
        }
        entry.lastSendTime = now;
        m_sendOrder.push_back(ReliableSend{entry.id, now});
        // The first id lives in the record itself and only further ones go to the vector, so a
        // packet with one reliable piece needs no list.
        if (record.carriesReliable) {
            ids.push_back(entry.id);
        } else {
            record.carriesReliable = true;
            record.firstReliableId = entry.id;
        }
        ++count;
    };
    // Resends first, oldest send first; only the due ones are looked at.
    bool full = false;
    while (!m_sendOrder.empty()) {
        const ReliableSend send = m_sendOrder.front();
        // The piece was acknowledged or sent again since, so this record stands for nothing.
        if (!IsCurrentSend(send)) {
            m_sendOrder.pop_front();
            continue;
        }
        // Sends are queued in time order and a later send is never due earlier, so nothing behind
        // this one is due either.
        if (now < ResendDue(send.sendTime)) {
            break;
        }
        PendingReliable& entry = *FindPending(send.id);
        // The record stays at the front for the next packet. Setting full also keeps new reliable
        // pieces from overtaking it, while small unreliable ones may still fill the rest.
        if (size + kEntryHeaderSize + entry.PieceSize() > m_maxPacketSize) {
            full = true;
            break;
        }
        m_sendOrder.pop_front();
        ++m_resends;
        take(entry);
    }
    // Then the entries never sent, in id order.
    while (!full) {
        const PendingReliable* fresh = NextFresh();
        if (fresh == nullptr) {
            break;
        }
        // NextFresh returns a const view, so the id is looked up again for an entry that can be
        // changed.
        PendingReliable& entry = *FindPending(fresh->id);
        if (size + kEntryHeaderSize + entry.PieceSize() > m_maxPacketSize) {
            break;
        }
        ++m_nextUnsent;
        take(entry);
    }
    // Unreliable entries go out in queue order and leave the queue as they are written, so they
    // are sent once. The first that does not fit ends the loop, even if a smaller one waits behind
    // it.
    while (!m_unreliable.empty() && size + kEntryHeaderSize + m_unreliable.front().bytes.size() <= m_maxPacketSize) {
        const PendingUnreliable& entry = m_unreliable.front();
        // The new entry goes behind the lone piece, whose bytes must be in the packet by then.
        settle();
        size += WriteEntry(packet + size, entry.fragment ? kFlagFragment : 0, 0, entry.bytes.data(), entry.bytes.size());
        ++count;
        Recycle(std::move(m_unreliable.front().bytes));
        m_unreliable.pop_front();
    }
    // The count is known only now, and it must be in place before the lead is copied below.
    StoreU16(&packet[8], count);
    bytes = packet;
    if (alone != nullptr) {
        // The lead is the packet header and the entry header. Copied into the room in front of the
        // piece, it makes that buffer a complete packet without moving the piece itself.
        std::memcpy(alone->bytes.data(), packet, kLeadBytes);
        bytes = alone->bytes.data();
    }
    return size;
}

// Bit i tells whether packet m_latestReceived - 1 - i arrived: with 100 as the latest, bit 0 is 99
// and bit 31 is 68. The latest one itself is named by the header's ack field.
std::uint32_t ReliableChannel::AckBits() const {
    if (!m_hasReceived) {
        return 0;
    }
    // Only a received packet changes the answer; a sender builds many
    // packets between two.
    if (m_ackBitsFresh) {
        return m_ackBitsCache;
    }
    std::uint32_t bits = 0;
    for (std::uint32_t i = 0; i < 32; ++i) {
        const auto sequence = static_cast<std::uint16_t>(m_latestReceived - 1 - i);
        const ReceiveRecord& record = m_received[sequence % kRingSize];
        // The slot may still hold an older packet that shares the ring index, so the stored
        // sequence has to match as well.
        if (record.received && record.sequence == sequence) {
            bits |= 1u << i;
        }
    }
    m_ackBitsCache = bits;
    m_ackBitsFresh = true;
    return bits;
}

// Applies one acknowledged sequence and returns true only the first time. Unknown sequences, and
// those whose ring slot has since been reused, change nothing. The queues are left for TrimAcked
// to clean up.
bool ReliableChannel::ProcessAck(std::uint16_t sequence, double now) {
    SentPacketRecord& record = m_sent[sequence % kRingSize];
    if (!record.valid || record.sequence != sequence || record.acked) {
        return false;
    }
    record.acked = true;
    m_lastAckTime = std::max(m_lastAckTime, now);
    const auto sample = static_cast<float>(now - record.sendTime);
    if (sample >= 0.0f) {
        // A round trip of 0 means no sample yet, so the first is taken whole. Later ones move it
        // by a tenth of the difference: 0.10 with a sample of 0.20 becomes 0.11.
        m_rtt = m_rtt == 0.0f ? sample : m_rtt + 0.1f * (sample - m_rtt);
    }
    // The sequence still owns its ring slot, so what the slot records is what it carried.
    if (!record.carriesReliable) {
        return true;
    }
    // The piece may be gone already, when another packet that carried it was acknowledged earlier.
    if (PendingReliable* entry = FindPending(record.firstReliableId)) {
        AckPending(*entry);
    }
    std::vector<std::uint16_t>& ids = m_packetContents[sequence % kRingSize];
    if (!ids.empty()) {
        for (const std::uint16_t id : ids) {
            if (PendingReliable* entry = FindPending(id)) {
                AckPending(*entry);
            }
        }
        ids.clear();
    }
    return true;
}

const PendingReliable* ReliableChannel::FindPending(std::uint16_t id) const {
    if (m_reliable.empty()) {
        return nullptr;
    }
    // Ids are contiguous along the queue, so the distance from the front's
    // id is the index.
    const auto index = static_cast<std::uint16_t>(id - m_reliable.front().id);
    // An id before the front wraps to a large distance and fails the check: with the front at 5,
    // id 4 gives 65535.
    return index < m_reliable.size() ? &m_reliable[index] : nullptr;
}

PendingReliable* ReliableChannel::FindPending(std::uint16_t id) {
    // Casting const away is allowed because this overload runs on a channel that is not const.
    return const_cast<PendingReliable*>(std::as_const(*this).FindPending(id));
}

// Releases the piece's share of the limits at once but leaves the entry in the queue, because
// removing it from the middle would break the id-to-index rule.
void ReliableChannel::AckPending(PendingReliable& entry) {
    if (entry.acked) {
        return;
    }
    entry.acked = true;
    --m_unackedCount;
    // The size has to be read before the bytes are moved out below.
    m_unackedBytes -= entry.PieceSize();
    Recycle(std::move(entry.bytes));
    entry.bytes = {};
}

// Restores two rules after acks: the front of m_reliable is unacked, and the front of m_sendOrder
// is a current send. NextFresh, ResendDue and NeedsFlush depend on them.
void ReliableChannel::TrimAcked() {
    while (!m_reliable.empty() && m_reliable.front().acked) {
        m_reliable.pop_front();
    }
    if (m_reliable.empty()) {
        // Everything sent was acknowledged: no send stands for a waiting entry.
        while (!m_sendOrder.empty()) {
            m_sendOrder.pop_front();
        }
        return;
    }
    while (!m_sendOrder.empty() && !IsCurrentSend(m_sendOrder.front())) {
        m_sendOrder.pop_front();
    }
}

// Predicts, before anything is changed, whether the packet would leave a reliable message too far
// ahead to be held. It also reports in storeBytes how much would have to be kept, and does so even
// when it returns false.
bool ReliableChannel::WouldOverflowHeld(const std::uint8_t* data, std::size_t size, std::size_t& storeBytes) {
    std::vector<std::uint16_t>& ids = m_scratchIds;
    ids.clear();
    storeBytes = 0;
    std::size_t fragmentBytes = 0;  // reliable fragments: reassembled before delivery
    bool inOrder = true;            // ids run on from the next expected one
    ForEachEntry(data, size, [&](const EntryView& entry) {
        if ((entry.flags & kFlagReliable) != 0) {
            // ids.size() is the number of reliable entries seen so far, so the first must be
            // m_nextExpected, the second one more, and so on.
            inOrder = inOrder && entry.id == static_cast<std::uint16_t>(m_nextExpected + ids.size());
            ids.push_back(entry.id);
            if ((entry.flags & kFlagFragment) != 0) {
                fragmentBytes += entry.size;
            }
        } else if ((entry.flags & kFlagFragment) != 0) {
            // An unreliable piece waits for the rest of its group, so it always counts as stored.
            storeBytes += entry.size + kFragmentOverhead;
        }
    });
    storeBytes += fragmentBytes;
    if (ids.empty() || (inOrder && m_held.empty())) {
        return false;  // everything reliable is delivered at once
    }
    std::vector<std::uint16_t>& sorted = m_scratchSorted;
    sorted.assign(ids.begin(), ids.end());
    // Plain numeric order is enough despite wrapping ids, because the list is only searched for
    // exact matches.
    std::sort(sorted.begin(), sorted.end());
    // Where the next expected id stands once this packet and the held
    // messages have been delivered in order.
    std::uint16_t expected = m_nextExpected;
    // Expecting 5 with 7 held, a packet with 5 and 6 moves this to 8, so none of its messages
    // needs to be held.
    while (m_held.contains(expected) || std::binary_search(sorted.begin(), sorted.end(), expected)) {
        ++expected;
    }
    // Messages beyond that point are held.
    ForEachEntry(data, size, [&](const EntryView& entry) {
        // Reliable fragments were already counted on the first walk, whether delivered now or
        // held.
        if ((entry.flags & kFlagReliable) == 0 || (entry.flags & kFlagFragment) != 0) {
            return;
        }
        // Both sides are distances from the next expected id, so the comparison also holds across
        // the wrap. Ids from before it give large distances and are sorted out by SequenceGreater
        // below.
        const bool delivered = static_cast<std::uint16_t>(entry.id - m_nextExpected) <
                               static_cast<std::uint16_t>(expected - m_nextExpected);
        if (!delivered && SequenceGreater(entry.id, m_nextExpected)) {
            storeBytes += entry.size;
        }
    });
    return std::any_of(ids.begin(), ids.end(), [expected](std::uint16_t id) {
        const auto ahead = static_cast<std::uint16_t>(id - expected);
        // Ids behind the expected one wrap to distances above 32768 and pass: with 10 expected, id
        // 9 is 65535 ahead.
        return ahead >= kMaxHeldReliable && ahead <= 32768;
    });
}

void ReliableChannel::SyncCharge() {
    // Sets the full total of what is kept for the peer instead of adding up changes. Each receive
    // path that may alter one of the three parts must therefore end here.
    m_charge.Set(m_heldBytes + m_reassembly.size() + m_unreliableBytes);
}

std::vector<std::vector<std::uint8_t>> ReliableChannel::Receive(const std::uint8_t* data, std::size_t size,
                                                                double now) {
    std::vector<std::vector<std::uint8_t>> out;
    // The sink may be shown bytes inside the packet or a reused buffer, so each message is copied
    // to outlive the call.
    const auto keep = [&out](const std::uint8_t* bytes, std::size_t count) { out.emplace_back(bytes, bytes + count); };
    ReceiveInto(data, size, now, keep);
    return out;
}

// Takes a packet as a whole or refuses it as a whole. Both refusals come before AcceptHeader, so a
// refused packet leaves its sequence unacknowledged and its own acks unread.
void ReliableChannel::ReceiveInto(const std::uint8_t* data, std::size_t size, double now,
                                  const MessageSink& sink) {
    if (data == nullptr || size < kPacketHeaderSize) {
        return;
    }
    // Done first, so the pieces in this packet find the room that expired groups held in the
    // unreliable budget.
    DropStaleGroups(now);
    std::size_t storeBytes = 0;
    if (WouldOverflowHeld(data, size, storeBytes)) {
        // Not marked received and not acknowledged: the sender resends it
        // once the messages before it have arrived.
        ++m_packetsRefused;
        SyncCharge();
        return;
    }
    // A packet that stores nothing is let through even when the budget is used up, so whole
    // messages arriving in order keep flowing.
    if (storeBytes > 0 && !ReceiveBudget::Get().HasRoom(storeBytes)) {
        // The process holds all it may for its peers: refused the same way.
        ++m_packetsRefused;
        ReceiveBudget::Get().CountRefusal();
        SyncCharge();
        return;
    }

    AcceptHeader(data, now);

    ForEachEntry(data, size, [&](const EntryView& entry) {
        const bool fragment = (entry.flags & kFlagFragment) != 0;
        if ((entry.flags & kFlagReliable) == 0) {
            DeliverUnreliable(entry.bytes, entry.size, fragment, now, sink);
            return;
        }
        // Duplicates owe an ack too, or a sender whose ack was lost would keep resending. The time
        // is that of the first entry, so later ones do not push the deadline back.
        if (!m_ackOwed) {
            m_ackOwed = true;
            m_ackOwedSince = now;
        }
        if (entry.id == m_nextExpected) {
            if (fragment) {
                AppendReliableFragment(entry.bytes, entry.size, now, sink);  // no copy of its own on the way
            } else {
                sink(entry.bytes, entry.size);
            }
            ++m_nextExpected;
            // Expecting 5 with 6 and 7 held, the arrival of 5 delivers all three and leaves 8 as
            // the next id.
            for (auto held = m_held.find(m_nextExpected); held != m_held.end(); held = m_held.find(m_nextExpected)) {
                HeldReliable message = std::move(held->second);
                m_heldBytes -= message.bytes.size();
                m_held.erase(held);
                DeliverReliable(std::move(message.bytes), message.fragment, now, sink);
                ++m_nextExpected;
            }
        } else if (SequenceGreater(entry.id, m_nextExpected)) {
            // A repeat of a message already held is dropped, so its bytes are counted once.
            if (!m_held.contains(entry.id)) {
                m_held.emplace(entry.id, HeldReliable{TakeBuffer(0, entry.bytes, entry.size), fragment});
                m_heldBytes += entry.size;
            }
        } else {
            // An id at or behind the last delivered one; the sink must not see it twice.
            ++m_duplicates;
        }
    });
    SyncCharge();
}

// Does two separate things: notes the sequence for the acks this side sends, and applies the
// peer's acks to what this side sent. Call it only for packets that are accepted, as noting the
// sequence promises that the entries were taken.
void ReliableChannel::AcceptHeader(const std::uint8_t* header, double now) {
    const std::uint16_t sequence = LoadU16(header);
    const std::uint16_t ack = LoadU16(header + 2);
    const std::uint32_t ackBits = LoadU32(header + 4);
    // Recorded even when the packet is older than the latest, so a late arrival still gets its ack
    // bit.
    m_received[sequence % kRingSize] = ReceiveRecord{sequence, true};
    ++m_receivedSinceBuild;
    m_ackBitsFresh = false;
    if (!m_hasReceived || SequenceGreater(sequence, m_latestReceived)) {
        m_latestReceived = sequence;
        m_hasReceived = true;
    }

    // Ack 0 without ack bits is what a peer that has received nothing sends;
    // it is not taken as an acknowledgement of packet 0, which a later header
    // covers once the peer really has it.
    // A peer repeats its acknowledgement state in every packet until it
    // receives something new; the same state again acknowledges nothing new.
    const bool repeated = m_hasAckState && ack == m_lastAck && ackBits == m_lastAckBits;
    if ((ack != 0 || ackBits != 0) && !repeated) {
        bool acked = ProcessAck(ack, now);
        // Clearing the lowest set bit each round visits only the set ones: ack 100 with bits 0 and
        // 2 set acknowledges 100, 99 and 97.
        for (std::uint32_t bits = ackBits; bits != 0; bits &= bits - 1) {
            const auto i = static_cast<std::uint32_t>(std::countr_zero(bits));
            // ProcessAck stands on the left so that it always runs; the other way round, one
            // success would skip the remaining acks.
            acked = ProcessAck(static_cast<std::uint16_t>(ack - 1 - i), now) || acked;
        }
        m_lastAck = ack;
        m_lastAckBits = ackBits;
        m_hasAckState = true;
        if (acked) {
            TrimAcked();
        }
    }
}

// Tells from the lead alone whether the packet is exactly one whole reliable message, the next
// expected, with none held behind it. The body can then be read straight into its own buffer and
// passed to ReceiveNextWhole. `size` is that of the whole packet, though only kLeadBytes are read.
bool ReliableChannel::IsNextWholeMessage(const std::uint8_t* lead, std::size_t size) const {
    if (lead == nullptr || size < kLeadBytes || LoadU16(lead + 8) != 1 || !m_held.empty()) {
        return false;
    }
    const std::uint8_t flags = lead[kPacketHeaderSize];
    // The announced size must match exactly, so packets that are cut short or have extra bytes
    // take the general path.
    return (flags & kFlagReliable) != 0 && (flags & kFlagFragment) == 0 &&
           LoadU16(lead + kPacketHeaderSize + 1) == m_nextExpected &&
           LoadU16(lead + kPacketHeaderSize + 3) == size - kLeadBytes;
}

// Call only after IsNextWholeMessage returned true for the same lead, with nothing received in
// between; none of it is checked again. `message` holds the body without the lead.
void ReliableChannel::ReceiveNextWhole(const std::uint8_t* lead, std::vector<std::uint8_t>& message, double now,
                                       const MessageSink& sink) {
    // What ReceiveInto does with such a packet: nothing is held or stored
    // for it, so no limit can refuse it.
    DropStaleGroups(now);
    AcceptHeader(lead, now);
    if (!m_ackOwed) {
        m_ackOwed = true;
        m_ackOwedSince = now;
    }
    sink.Take(message);
    ++m_nextExpected;
    SyncCharge();
}

void ReliableChannel::DeliverReliable(std::vector<std::uint8_t> bytes, bool fragment, double now,
                                      const MessageSink& sink) {
    if (fragment) {
        AppendReliableFragment(bytes.data(), bytes.size(), now, sink);
    } else {
        sink(bytes.data(), bytes.size());
    }
    // The buffer is reused from here on, so a sink must not keep the pointer it was shown.
    Recycle(std::move(bytes));
}

// Limits how often bad fragments reach the log. The number held back is logged with the next
// warning that is allowed.
bool ReliableChannel::MayWarn(double now) {
    std::uint64_t suppressed = 0;
    if (!m_warnings.Allow(now, suppressed)) {
        return false;
    }
    if (suppressed > 0) {
        core::Log(core::LogLevel::Warning, "Network", "{} more warnings about reliable fragments were held back",
                  suppressed);
    }
    return true;
}

// Reliable pieces come in id order, so a single buffer is enough: each piece must continue the
// current group with the next index. A piece with index 0 starts afresh and drops whatever was
// unfinished.
void ReliableChannel::AppendReliableFragment(const std::uint8_t* bytes, std::size_t size, double now,
                                             const MessageSink& sink) {
    FragmentHeader header;
    if (!ReadFragmentHeader(bytes, size, header)) {
        return;
    }
    if (header.index == 0) {
        m_reassembly.clear();
        m_reassemblyGroup = header.group;
        m_reassemblyNext = 0;
        m_reassemblyDiscarding = false;
    } else if (header.group != m_reassemblyGroup || header.index != m_reassemblyNext) {
        if (m_reassemblyDiscarding && header.group == m_reassemblyGroup) {
            return;  // the rest of a message already refused
        }
        if (MayWarn(now)) {
            core::Log(core::LogLevel::Warning, "Network",
                      "Reliable fragment out of sequence (group {} index {}); dropping message", header.group,
                      header.index);
        }
        m_reassembly.clear();
        m_reassemblyNext = 0;
        return;
    }
    const std::size_t slice = size - kFragmentHeaderSize;
    // Checked before the bytes are added, so the buffer stays within kMaxMessageBytes whatever
    // count the header announces.
    if (m_reassembly.size() + slice > kMaxMessageBytes) {
        if (MayWarn(now)) {
            core::Log(core::LogLevel::Warning, "Network",
                      "Reliable message of fragment group {} exceeds {} bytes; dropping it", header.group,
                      kMaxMessageBytes);
        }
        m_reassembly = {};
        m_reassemblyNext = 0;
        // The remaining pieces of this group are then dropped without a warning each, until a
        // piece with index 0 arrives.
        m_reassemblyDiscarding = true;
        return;
    }
    m_reassembly.insert(m_reassembly.end(), bytes + kFragmentHeaderSize, bytes + size);
    // Index is below a 16-bit count, so adding one cannot wrap.
    m_reassemblyNext = static_cast<std::uint16_t>(header.index + 1);
    if (m_reassemblyNext == header.count) {
        sink.Take(m_reassembly);
        // The storage left serves the next message, unless it grew large.
        m_reassembly.clear();
        if (m_reassembly.capacity() > kKeptReassemblyBytes) {
            m_reassembly = {};
        }
        m_reassemblyNext = 0;
    }
}

// Whole messages go straight to the sink; pieces are gathered by group in whatever order they
// come. A lost piece is never resent, so groups may stay incomplete and are limited in number,
// total cost and age.
void ReliableChannel::DeliverUnreliable(const std::uint8_t* bytes, std::size_t size, bool fragment, double now,
                                        const MessageSink& sink) {
    if (!fragment) {
        sink(bytes, size);
        return;
    }
    FragmentHeader header;
    if (!ReadFragmentHeader(bytes, size, header)) {
        return;
    }
    // The overhead makes even an empty piece cost something, so many tiny ones cannot slip under
    // the budget.
    const std::size_t cost = size - kFragmentHeaderSize + kFragmentOverhead;
    auto it = m_groups.find(header.group);
    if (it == m_groups.end()) {
        // Checked before the oldest group is dropped, so a piece that cannot be stored does not
        // cost another group its place.
        if (m_unreliableBytes + cost > kUnreliableBudget) {
            ++m_fragmentsRefused;
            return;
        }
        if (m_groups.size() >= kMaxFragmentGroups) {
            auto oldest = m_groups.begin();
            for (auto g = m_groups.begin(); g != m_groups.end(); ++g) {
                if (g->second.firstArrival < oldest->second.firstArrival) {
                    oldest = g;
                }
            }
            EraseGroup(oldest);
            ++m_fragmentGroupsDropped;
        }
        FragmentGroup group;
        group.total = header.count;
        group.firstArrival = now;
        it = m_groups.emplace(header.group, std::move(group)).first;
    }
    FragmentGroup& group = it->second;
    // Repeats and pieces that disagree on the total are ignored. As each index is below the total,
    // reaching that many distinct pieces means that all are there.
    if (group.total != header.count || group.slots.contains(header.index)) {
        return;
    }
    if (m_unreliableBytes + cost > kUnreliableBudget) {
        ++m_fragmentsRefused;
        return;
    }
    group.slots.emplace(header.index, std::vector<std::uint8_t>(bytes + kFragmentHeaderSize, bytes + size));
    group.cost += cost;
    m_unreliableBytes += cost;
    if (++group.received < group.total) {
        return;
    }
    std::vector<std::uint8_t> message;
    // Joining in this order relies on slots being walked by rising index, not by arrival.
    for (const auto& [index, slice] : group.slots) {
        message.insert(message.end(), slice.begin(), slice.end());
    }
    // `group` refers into the map and is gone after this, so the message had to be put together
    // first.
    EraseGroup(it);
    sink.Take(message);
}

// Age runs from a group's first piece, so pieces trickling in do not prolong its life.
void ReliableChannel::DropStaleGroups(double now) {
    for (auto it = m_groups.begin(); it != m_groups.end();) {
        if (now - it->second.firstArrival > kFragmentGroupTimeout) {
            // Erasing invalidates the iterator, so the next one is fetched beforehand.
            const auto next = std::next(it);
            EraseGroup(it);
            ++m_fragmentGroupsDropped;
            it = next;
        } else {
            ++it;
        }
    }
}

// Groups must be removed through here, so that m_unreliableBytes stays the sum of the costs of
// those left.
void ReliableChannel::EraseGroup(std::map<std::uint16_t, FragmentGroup>::iterator it) {
    m_unreliableBytes -= it->second.cost;
    m_groups.erase(it);
}

}  // namespace kavo::net
