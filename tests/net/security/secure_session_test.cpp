/*
 * Exercises SecureSession between a client and a server in memory, from the handshake through
 * sealing, opening and the replay window. Bodies are opened either whole with Open or in two parts
 * with OpenSplit, which decrypts a short head, asks an OpenedRestPlacer for a destination and
 * writes the remainder there. SealWithLibrary builds the same wire layout straight from libsodium,
 * so the session is compared with an independent construction. Tests choose ids through
 * sendCounter and watch highestReceived and receivedMask, which must change after a successful
 * opening and stay put after a refusal.
 */
#include "engine/net/security/secure_session.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>

#include "engine/net/security/handshake.h"
#include "engine/net/security/server_identity.h"

namespace kavo::net {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A client and a server that share one completed handshake. The message written by BeginHandshake
// is the input of AcceptHandshake, so their order is fixed; it stays available for tests that
// tamper with it.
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
    EXPECT_EQ(pair.client.sendKey, pair.server.receiveKey);
    EXPECT_EQ(pair.client.receiveKey, pair.server.sendKey);
    // Were both directions to share a key, a datagram reflected to its sender would open there.
    EXPECT_NE(pair.client.sendKey, pair.client.receiveKey);

    const Bytes hello = {1, 2, 3};
    const Bytes sealed = pair.client.Seal(hello);
    ASSERT_EQ(sealed.size(), 44u + 3u);
    // The id travels unencrypted at the front, and a new session starts counting at 0.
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
    // Covers an empty packet, a single byte, one byte short of a 64-byte cipher block, and a large
    // packet of many blocks.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{1350}}) {
        Bytes packet(size);
        for (std::size_t i = 0; i < size; ++i) {
            packet[i] = static_cast<std::uint8_t>(i * 13 + size);
        }
        // Taken before Seal runs, because Seal uses up an id and the two outputs are compared byte
        // for byte.
        SecureSession twin = pair.client;  // the same keys, salt and counter
        const Bytes apart = pair.client.Seal(packet);
        Bytes inPlace(kSealedOverhead + size);
        std::copy(packet.begin(), packet.end(), inPlace.begin() + kSealedOverhead);
        // Source and destination overlap: the plaintext already sits behind the space for the
        // header, and the ciphertext replaces it.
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
    // Flips a bit at both ends of the first 32 bytes and of the following 16, so each part of the
    // message is shown to be verified.
    for (const std::size_t byte : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{47}}) {
        auto tampered = pair.message;
        tampered[byte] ^= 0x01;
        EXPECT_FALSE(AcceptHandshake(session, pair.identity, tampered.data())) << byte;
    }
    EXPECT_FALSE(session.established);
    EXPECT_FALSE(AcceptHandshake(session, ServerIdentity{}, pair.message.data()));
    // The message is intact here, but it was made for another identity's public key, so the wrong
    // server cannot accept it.
    EXPECT_FALSE(AcceptHandshake(session, ServerIdentity::Generate(), pair.message.data()));
    // A message made for another server's key does not verify here either.
    const std::array<std::uint8_t, kKeyBytes> zero{};
    std::array<std::uint8_t, kHandshakeMessageBytes> message{};
    EXPECT_FALSE(BeginHandshake(zero.data(), message.data(), session));  // a low-order key gives no secret
    EXPECT_FALSE(session.established);
}

// Opens a datagram sealed with the given id; true when the session takes it.
bool OpenId(SecureSession& sender, SecureSession& receiver, std::uint64_t id) {
    // Forces the id of the next datagram. The seal is valid even for an old id, which leaves the
    // replay window as the reason for a refusal.
    sender.sendCounter = id;
    const Bytes sealed = sender.Seal(Bytes{static_cast<std::uint8_t>(id)});
    Bytes packet;
    return receiver.Open(sealed.data(), sealed.size(), packet);
}

TEST(SecureSessionTest, ReplayWindowAcceptsEachIdOnceWithin64) {
    SessionPair pair;
    // Fills the window up to 100 and leaves 37 unseen for the first step.
    for (std::uint64_t id = 40; id <= 100; ++id) {
        ASSERT_TRUE(OpenId(pair.client, pair.server, id));
    }
    struct Step {
        std::uint64_t id;
        bool accepted;
    };
    // An id is accepted when it is less than 64 behind the highest and has not been taken. From
    // 100, that admits 37 and rules out 36. After 163, id 100 is a known repeat at distance 63 and
    // 99 is too old; after 227, id 163 is too old and 226 is still free.
    const Step steps[] = {
        {37, true},  {37, false}, {36, false}, {100, false}, {99, false},
        {163, true}, {100, false}, {99, false}, {227, true}, {163, false}, {226, true},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(OpenId(pair.client, pair.server, step.id), step.accepted) << "id " << step.id;
        if (step.id == 163 && step.accepted) {
            EXPECT_EQ(pair.server.highestReceived, 163u);
            // Bit n stands for the id n below the highest, so 163 - 63 = 100 is held in bit 63.
            EXPECT_NE(pair.server.receivedMask & (std::uint64_t{1} << 63), 0u);  // id 100
        }
        if (step.id == 227 && step.accepted) {
            // A move of 64 leaves no earlier id in the mask; only the bit of 227 itself is set.
            EXPECT_EQ(pair.server.receivedMask, 1u);
        }
    }
}

TEST(SecureSessionTest, ShortOrForgedBodiesAreRefusedWithoutMovingTheWindow) {
    SessionPair pair;
    ASSERT_TRUE(OpenId(pair.client, pair.server, 5));
    // A leftover byte makes the later emptiness check meaningful.
    Bytes packet = {7};
    // Sealed under id 6, because the counter went on from the 5 used above.
    const Bytes empty = pair.client.Seal(nullptr, 0);
    ASSERT_EQ(empty.size(), 44u);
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
    // A refused body leaves the output empty rather than holding earlier or unauthenticated bytes.
    EXPECT_TRUE(packet.empty());
    EXPECT_EQ(pair.server.highestReceived, highest);
    EXPECT_EQ(pair.server.receivedMask, mask);
    forged[8 + 20] ^= 0x80;
    forged.back() ^= 0x01;  // the ciphertext
    EXPECT_FALSE(pair.server.Open(forged.data(), forged.size(), packet));
    forged.back() ^= 0x01;
    // Id 10 becomes 8, which the window would still accept, so it is the tag that fails.
    forged[0] ^= 0x02;  // the id is authenticated too
    EXPECT_FALSE(pair.server.Open(forged.data(), forged.size(), packet));
    forged[0] ^= 0x02;
    // With all bytes restored the datagram opens, so the refusals before it did not mark its id as
    // received.
    EXPECT_TRUE(pair.server.Open(forged.data(), forged.size(), packet));
    EXPECT_EQ(packet, (Bytes{1, 2, 3}));

    // A session without a handshake has no agreed keys and must refuse any body.
    SecureSession closed;
    EXPECT_FALSE(closed.Open(forged.data(), forged.size(), packet));
}

// Collects where OpenSplit was asked to put the rest of a packet.
struct RestBuffer final : OpenedRestPlacer {
    Bytes head;  // what the placer saw
    Bytes rest;
    int calls = 0;
    std::uint8_t* PlaceRest(const std::uint8_t* lead, std::size_t leadSize, std::size_t restSize) override {
        ++calls;
        // Copied because the test inspects the head after OpenSplit has returned.
        head.assign(lead, lead + leadSize);
        // The filler makes any byte that OpenSplit fails to write stand out in the comparison.
        rest.assign(restSize, 0xEE);
        // OpenSplit writes through this pointer after the call returns, so the buffer must not be
        // resized or freed until it is done.
        return rest.data();
    }
};

// A body sealed by the library's one-call construction, laid out as on the
// wire: id, nonce prefix, tag, ciphertext.
Bytes SealWithLibrary(const SecureSession& sender, std::uint64_t id, const Bytes& packet) {
    Bytes body(kSealedOverhead + packet.size());
    std::memcpy(body.data(), &id, 8);
    // The prefix takes bytes 8 to 27: the sender's salt, then the id once more. The salt is fixed
    // for the session, so it is the id that makes each nonce unique.
    std::uint8_t* prefix = body.data() + 8;
    std::memcpy(prefix, sender.nonceSalt.data(), sender.nonceSalt.size());
    std::memcpy(prefix + sender.nonceSalt.size(), &id, 8);
    // The nonce is 24 bytes long but 20 travel on the wire; the last four stay zero on both sides.
    std::uint8_t nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES] = {};
    std::memcpy(nonce, prefix, 20);
    // The additional data is the id and an eight-byte label. It is authenticated but not
    // encrypted, which is why a changed id makes the tag fail.
    std::uint8_t ad[16];
    std::memcpy(ad, &id, 8);
    std::memcpy(ad + 8, "KavoData", 8);
    // The detached form writes the tag apart from the ciphertext: the tag goes to bytes 28 to 43
    // and the ciphertext starts at 44, which Open expects.
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached(body.data() + kSealedOverhead, body.data() + 28, nullptr,
                                                        packet.data(), packet.size(), ad, sizeof ad, nullptr, nonce,
                                                        sender.sendKey.data());
    return body;
}

TEST(SecureSessionTest, OpeningInTwoPartsMatchesTheLibrarysConstruction) {
    SessionPair pair;
    std::uint64_t id = 0;
    // Sizes around the 64-byte blocks of the stream and the 16-byte blocks of
    // the tag; heads from none to a whole block.
    for (const std::size_t size : {0, 1, 15, 16, 17, 48, 63, 64, 65, 127, 128, 129, 1215, 1350}) {
        for (const std::size_t headSize : {0, 1, 15, 49, 64}) {
            Bytes packet(size);
            for (std::size_t i = 0; i < size; ++i) {
                // The pattern depends on position, size and head size, so shifted bytes or data
                // left from another round would not compare equal.
                packet[i] = static_cast<std::uint8_t>(i * 29 + size + headSize);
            }
            // Every round uses a fresh id, also after a refused one, so the window does not
            // interfere with the next round.
            const Bytes body = SealWithLibrary(pair.client, id++, packet);
            // The library's own opening agrees with Open's.
            Bytes opened;
            // Open runs on a copy because it would mark the id as received, and OpenSplit on the
            // real server would then refuse the same body.
            SecureSession twin = pair.server;
            ASSERT_TRUE(twin.Open(body.data(), body.size(), opened));
            ASSERT_EQ(opened, packet);

            RestBuffer placer;
            std::uint8_t head[SecureSession::kMaxOpenHeadBytes];
            const bool accepted = pair.server.OpenSplit(body.data(), body.size(), head, headSize, placer);
            // A head longer than the packet cannot be filled, so the body is refused before the
            // placer is asked, even though its tag is valid.
            if (size < headSize) {
                EXPECT_FALSE(accepted) << size << " " << headSize;
                EXPECT_EQ(placer.calls, 0);
                continue;
            }
            ASSERT_TRUE(accepted) << size << " " << headSize;
            // The placer is called even when nothing is left over, as with size 15 and head 15,
            // where restSize is 0.
            ASSERT_EQ(placer.calls, 1);
            EXPECT_EQ(placer.head, Bytes(packet.begin(), packet.begin() + headSize));
            // The caller's head buffer and the lead shown to the placer must hold the same
            // decrypted bytes.
            EXPECT_EQ(Bytes(head, head + headSize), placer.head);
            EXPECT_EQ(placer.rest, Bytes(packet.begin() + headSize, packet.end())) << size << " " << headSize;
            // Both ways of opening have to leave the same replay state, so that they can be mixed
            // on one session.
            EXPECT_EQ(pair.server.highestReceived, twin.highestReceived);
            EXPECT_EQ(pair.server.receivedMask, twin.receivedMask);
            // Opened once only.
            EXPECT_FALSE(pair.server.OpenSplit(body.data(), body.size(), head, headSize, placer));
            EXPECT_EQ(placer.calls, 1);
        }
    }
}

TEST(SecureSessionTest, OpeningInTwoPartsRefusesWhatOpenRefusesBeforeDecrypting) {
    SessionPair pair;
    const Bytes packet(300, 0x5A);
    std::uint8_t head[SecureSession::kMaxOpenHeadBytes];
    ASSERT_TRUE(OpenId(pair.client, pair.server, 5));
    const std::uint64_t highest = pair.server.highestReceived;
    const std::uint64_t mask = pair.server.receivedMask;
    // Id 9 is ahead of the highest id 5, so the window has no reason to refuse it and the failures
    // below come from the tag.
    pair.client.sendCounter = 9;
    const Bytes good = pair.client.Seal(packet);
    // Each byte that the tag covers, and the tag, spoiled in turn: the id and
    // the nonce prefix, the tag, the first and the last ciphertext bytes.
    for (const std::size_t at : {std::size_t{0}, std::size_t{8}, std::size_t{27}, std::size_t{28}, std::size_t{43},
                                 std::size_t{44}, std::size_t{107}, good.size() - 1}) {
        // Every round starts from an intact copy, so one spoiled byte is the sole difference.
        // Offsets 8 and 27 bound the nonce prefix, 28 and 43 the tag, and 44 and 107 the first 64
        // ciphertext bytes.
        Bytes forged = good;
        forged[at] ^= 0x01;
        RestBuffer placer;
        EXPECT_FALSE(pair.server.OpenSplit(forged.data(), forged.size(), head, 15, placer)) << at;
        EXPECT_EQ(placer.calls, 0) << at;  // nothing decrypted is shown
        // Moving the window for a forged id would let a bad datagram shut out genuine ones.
        EXPECT_EQ(pair.server.highestReceived, highest);
        EXPECT_EQ(pair.server.receivedMask, mask);
    }
    RestBuffer placer;
    EXPECT_FALSE(pair.server.OpenSplit(good.data(), kSealedOverhead - 1, head, 0, placer));  // too short
    // One byte over the largest head is refused; the buffer above is only kMaxOpenHeadBytes long.
    EXPECT_FALSE(pair.server.OpenSplit(good.data(), good.size(), head, SecureSession::kMaxOpenHeadBytes + 1, placer));
    EXPECT_FALSE(pair.server.OpenSplit(nullptr, good.size(), head, 15, placer));
    EXPECT_EQ(placer.calls, 0);
    // The genuine body still opens after all the refusals, so none of them used up id 9.
    ASSERT_TRUE(pair.server.OpenSplit(good.data(), good.size(), head, 15, placer));
    EXPECT_EQ(placer.rest, Bytes(packet.begin() + 15, packet.end()));
    // Too far behind the window now, as for Open.
    pair.client.sendCounter = 9 + kReplayWindow;
    const Bytes ahead = pair.client.Seal(packet);
    // Moves the highest id to 9 + kReplayWindow, which puts id 9 exactly one step outside the
    // window.
    ASSERT_TRUE(pair.server.OpenSplit(ahead.data(), ahead.size(), head, 15, placer));
    pair.client.sendCounter = 9;
    const Bytes stale = pair.client.Seal(packet);
    EXPECT_FALSE(pair.server.OpenSplit(stale.data(), stale.size(), head, 15, placer));
    // The two calls are those for the good and the ahead bodies; the stale one was refused before
    // the placer was reached.
    EXPECT_EQ(placer.calls, 2);
}

}  // namespace
}  // namespace kavo::net
