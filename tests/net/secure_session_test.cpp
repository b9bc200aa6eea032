/*
 * Runs a client and a server SecureSession against each other in memory, with no sockets.
 * SessionPair performs the handshake, after which Seal on one side produces bodies for Open on the
 * other. The tests overwrite sendCounter to pick datagram ids and read highestReceived and
 * receivedMask to see the replay window. Sealing moves the sender's counter, and a successful Open
 * moves the receiver's window, so the order of calls within a test matters.
 */
#include "engine/net/secure_session.h"

#include <gtest/gtest.h>

#include "engine/net/handshake.h"
#include "engine/net/server_identity.h"

namespace kavo::net {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Two sessions joined by one handshake. BeginHandshake must run first, since it fills the message
// that AcceptHandshake verifies; the message is kept so that tests can alter it and offer it
// again.
struct SessionPair {
    ServerIdentity identity = ServerIdentity::Generate();
    SecureSession client;
    SecureSession server;
    std::array<std::uint8_t, kHandshakeMessageBytes> message{};

    SessionPair() {
        EXPECT_TRUE(BeginHandshake(identity.publicKey.data(), message.data(), client));
        EXPECT_TRUE(AcceptHandshake(server, identity, message.data()));
    }
};

TEST(SecureSessionTest, HandshakeGivesBothSidesMirroredKeys) {
    SessionPair pair;
    EXPECT_TRUE(pair.client.established);
    EXPECT_TRUE(pair.server.established);
    // Each direction has its own key, so one side's send key has to be the other's receive key.
    EXPECT_EQ(pair.client.sendKey, pair.server.receiveKey);
    EXPECT_EQ(pair.client.receiveKey, pair.server.sendKey);
    EXPECT_NE(pair.client.sendKey, pair.client.receiveKey);

    const Bytes hello = {1, 2, 3};
    const Bytes sealed = pair.client.Seal(hello);
    // The overhead of 44 bytes is the 8-byte id, 20 bytes of nonce prefix and a 16-byte tag; the
    // ciphertext is as long as the plaintext.
    ASSERT_EQ(sealed.size(), 44u + 3u);
    EXPECT_EQ(Bytes(sealed.begin(), sealed.begin() + 8), Bytes(8, 0));  // id 0, little-endian
    Bytes opened;
    ASSERT_TRUE(pair.server.Open(sealed.data(), sealed.size(), opened));
    EXPECT_EQ(opened, hello);
    const Bytes reply = pair.server.Seal(Bytes{9});
    ASSERT_TRUE(pair.client.Open(reply.data(), reply.size(), opened));
    EXPECT_EQ(opened, Bytes{9});
    // A session cannot open what it sealed itself: the directions differ.
    const Bytes own = pair.client.Seal(hello);
    EXPECT_FALSE(pair.client.Open(own.data(), own.size(), opened));
}

TEST(SecureSessionTest, SealingInPlaceGivesTheSameBytes) {
    SessionPair pair;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{1350}}) {
        Bytes packet(size);
        for (std::size_t i = 0; i < size; ++i) {
            packet[i] = static_cast<std::uint8_t>(i * 13 + size);
        }
        // The copy has to be taken before Seal advances the counter; otherwise the two results
        // would carry different ids and could not match.
        SecureSession twin = pair.client;  // the same keys, salt and counter
        const Bytes apart = pair.client.Seal(packet);
        Bytes inPlace(kSealedOverhead + size);
        // The plaintext is put where its ciphertext will end up, so SealInto encrypts over its own
        // input and fills the header in front of it.
        std::copy(packet.begin(), packet.end(), inPlace.begin() + kSealedOverhead);
        twin.SealInto(inPlace.data() + kSealedOverhead, size, inPlace.data());
        EXPECT_EQ(inPlace, apart) << size;
        Bytes opened;
        ASSERT_TRUE(pair.server.Open(inPlace.data(), inPlace.size(), opened)) << size;
        EXPECT_EQ(opened, packet) << size;
    }
}

TEST(SecureSessionTest, HandshakesThatDoNotVerifyAreRefused) {
    SessionPair pair;
    SecureSession session;
    // These offsets are both ends of the first 32 bytes and both ends of the 16 bytes after them,
    // so a check that skipped either part would show.
    for (const std::size_t byte : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{47}}) {
        auto tampered = pair.message;
        tampered[byte] ^= 0x01;
        EXPECT_FALSE(AcceptHandshake(session, pair.identity, tampered.data())) << byte;
    }
    // Refused messages must leave the session unestablished, as it is reused for the attempts
    // below.
    EXPECT_FALSE(session.established);
    EXPECT_FALSE(AcceptHandshake(session, ServerIdentity{}, pair.message.data()));
    EXPECT_FALSE(AcceptHandshake(session, ServerIdentity::Generate(), pair.message.data()));
    // A message made for another server's key does not verify here either.
    const std::array<std::uint8_t, kKeyBytes> zero{};
    std::array<std::uint8_t, kHandshakeMessageBytes> message{};
    EXPECT_FALSE(BeginHandshake(zero.data(), message.data(), session));  // a low-order key gives no secret
    EXPECT_FALSE(session.established);
}

// Opens a datagram sealed with the given id; true when the session takes it.
bool OpenId(SecureSession& sender, SecureSession& receiver, std::uint64_t id) {
    // Seal takes its id from sendCounter. Setting it back yields a correctly sealed datagram under
    // an old id, so a refusal comes from the replay window and not from the tag.
    sender.sendCounter = id;
    const Bytes sealed = sender.Seal(Bytes{static_cast<std::uint8_t>(id)});
    Bytes packet;
    return receiver.Open(sealed.data(), sealed.size(), packet);
}

TEST(SecureSessionTest, ReplayWindowAcceptsEachIdOnceWithin64) {
    SessionPair pair;
    // Ids 37 to 39 are left out so that the edge of the window can be tried with an id not yet
    // seen.
    for (std::uint64_t id = 40; id <= 100; ++id) {
        ASSERT_TRUE(OpenId(pair.client, pair.server, id));
    }
    struct Step {
        std::uint64_t id;
        bool accepted;
    };
    // With 100 highest, 37 is 63 behind and still fits, while 36 is 64 behind and does not. Taking
    // 163 moves 100 to the last bit, where it is known as a repeat, and pushes 99 out. Taking 227
    // pushes out 163, but 226 is one behind and new.
    const Step steps[] = {
        {37, true},  {37, false}, {36, false}, {100, false}, {99, false},
        {163, true}, {100, false}, {99, false}, {227, true}, {163, false}, {226, true},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(OpenId(pair.client, pair.server, step.id), step.accepted) << "id " << step.id;
        if (step.id == 163 && step.accepted) {
            EXPECT_EQ(pair.server.highestReceived, 163u);
            EXPECT_NE(pair.server.receivedMask & (std::uint64_t{1} << 63), 0u);  // id 100
        }
        if (step.id == 227 && step.accepted) {
            // The jump from 163 to 227 is 64, the full width of the mask, so just bit 0, for 227
            // itself, remains. Shifting a 64-bit value by 64 is undefined in C++, so such a jump
            // needs its own case.
            EXPECT_EQ(pair.server.receivedMask, 1u);
        }
    }
}

TEST(SecureSessionTest, ShortOrForgedBodiesAreRefusedWithoutMovingTheWindow) {
    SessionPair pair;
    ASSERT_TRUE(OpenId(pair.client, pair.server, 5));
    // Starts non-empty so that the later check proves Open cleared it for an empty payload.
    Bytes packet = {7};
    const Bytes empty = pair.client.Seal(nullptr, 0);
    ASSERT_EQ(empty.size(), 44u);
    // One byte less than the overhead cannot hold id, prefix and tag, and must be refused even
    // though no payload is expected.
    EXPECT_FALSE(pair.server.Open(empty.data(), 43, packet));
    EXPECT_EQ(pair.server.highestReceived, 5u);
    EXPECT_TRUE(pair.server.Open(empty.data(), empty.size(), packet));
    EXPECT_TRUE(packet.empty());

    pair.client.sendCounter = 10;
    Bytes forged = pair.client.Seal(Bytes{1, 2, 3});
    forged[8 + 20] ^= 0x80;  // inside the tag
    const std::uint64_t mask = pair.server.receivedMask;
    const std::uint64_t highest = pair.server.highestReceived;
    EXPECT_FALSE(pair.server.Open(forged.data(), forged.size(), packet));
    EXPECT_TRUE(packet.empty());
    EXPECT_EQ(pair.server.highestReceived, highest);
    EXPECT_EQ(pair.server.receivedMask, mask);
    // Each change is undone before the next, so every refusal is due to a single altered byte.
    forged[8 + 20] ^= 0x80;
    forged.back() ^= 0x01;  // the ciphertext
    EXPECT_FALSE(pair.server.Open(forged.data(), forged.size(), packet));
    forged.back() ^= 0x01;
    // Turns id 10 into 8, which is above the highest id 6 and unseen. The window would take it, so
    // authentication has to refuse it.
    forged[0] ^= 0x02;  // the id is authenticated too
    EXPECT_FALSE(pair.server.Open(forged.data(), forged.size(), packet));
    forged[0] ^= 0x02;
    // The restored datagram still opens, which shows that the failed attempts did not use up id
    // 10.
    EXPECT_TRUE(pair.server.Open(forged.data(), forged.size(), packet));
    EXPECT_EQ(packet, (Bytes{1, 2, 3}));

    SecureSession closed;
    EXPECT_FALSE(closed.Open(forged.data(), forged.size(), packet));
}

}  // namespace
}  // namespace kavo::net
