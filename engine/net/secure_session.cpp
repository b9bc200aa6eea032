/*
 * Seals outgoing packets and opens incoming ones with XChaCha20-Poly1305, using a separate key for
 * each direction. Establish comes first: it sets the keys, restarts the counters and draws a new
 * nonce salt. A sealed body holds the message id, the nonce prefix, the tag and then the
 * ciphertext. The receiving side remembers the highest id it has accepted and a mask of recent
 * ones, so that a repeated datagram is refused.
 */
#include "engine/net/secure_session.h"

#include <cstring>

#include <sodium.h>

namespace kavo::net {

namespace {

constexpr std::size_t kNoncePrefixBytes = 20;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(kNoncePrefixBytes + kTagBytes == kSealHeaderBytes);
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == kKeyBytes);
// The prefix is the salt followed by the message id; a salt of another size would make the copies
// in SealInto miss or overrun the space before the tag.
static_assert(sizeof(SecureSession::nonceSalt) + kMessageIdBytes == kNoncePrefixBytes);

// Every sealed data datagram is bound to this label and to its message id.
constexpr std::uint8_t kDataContext[8] = {'K', 'a', 'v', 'o', 'D', 'a', 't', 'a'};

// The tag covers these bytes although they are not encrypted, so a datagram whose id was altered
// fails to open.
void MakeAssociatedData(std::uint64_t id, std::uint8_t (&ad)[16]) {
    std::memcpy(ad, &id, 8);
    std::memcpy(ad + 8, kDataContext, 8);
}

// The cipher takes a 24-byte nonce but 20 bytes travel; both sides fill the last four with zeros.
void MakeNonce(const std::uint8_t* prefix, std::uint8_t (&nonce)[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES]) {
    std::memset(nonce, 0, sizeof nonce);
    std::memcpy(nonce, prefix, kNoncePrefixBytes);
}

}  // namespace

void SecureSession::Establish(const std::uint8_t* receive, const std::uint8_t* send) {
    std::memcpy(receiveKey.data(), receive, kKeyBytes);
    std::memcpy(sendKey.data(), send, kKeyBytes);
    established = true;
    sendCounter = 0;
    highestReceived = 0;
    receivedMask = 0;
    receivedAny = false;
    RandomBytes(nonceSalt.data(), nonceSalt.size());
}

std::vector<std::uint8_t> SecureSession::Seal(const std::uint8_t* packet, std::size_t size) {
    std::vector<std::uint8_t> out(kSealedOverhead + size);
    SealInto(packet, size, out.data());
    return out;
}

// `out` must have room for kSealedOverhead plus `size` bytes. Taking the id advances the counter,
// which keeps nonces distinct under one key.
void SecureSession::SealInto(const std::uint8_t* packet, std::size_t size, std::uint8_t* out) {
    const std::uint64_t id = sendCounter++;
    std::memcpy(out, &id, kMessageIdBytes);
    std::uint8_t* prefix = out + kMessageIdBytes;
    std::uint8_t* tag = prefix + kNoncePrefixBytes;
    std::uint8_t* ciphertext = tag + kTagBytes;
    // Session salt and message id: never the same twice under one key, and
    // no draw from the system's random source per datagram.
    std::memcpy(prefix, nonceSalt.data(), nonceSalt.size());
    std::memcpy(prefix + nonceSalt.size(), &id, sizeof id);
    std::uint8_t nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];
    MakeNonce(prefix, nonce);
    std::uint8_t ad[16];
    MakeAssociatedData(id, ad);
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached(ciphertext, tag, nullptr, packet, size, ad, sizeof ad,
                                                        nullptr, nonce, sendKey.data());
}

bool SecureSession::Open(const std::uint8_t* body, std::size_t length, std::vector<std::uint8_t>& packet) {
    if (!established || body == nullptr || length < kSealedOverhead) {
        return false;
    }
    std::uint64_t id = 0;
    std::memcpy(&id, body, kMessageIdBytes);
    // Bit n of the mask stands for the id n below the highest. With 100 as the highest, id 97
    // tests bit 3; a set bit or an id behind the window is refused before any decryption.
    if (receivedAny && id <= highestReceived) {
        const std::uint64_t behind = highestReceived - id;
        if (behind >= kReplayWindow || (receivedMask & (std::uint64_t{1} << behind)) != 0) {
            return false;
        }
    }
    const std::uint8_t* prefix = body + kMessageIdBytes;
    const std::uint8_t* tag = prefix + kNoncePrefixBytes;
    const std::uint8_t* ciphertext = tag + kTagBytes;
    std::uint8_t nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];
    MakeNonce(prefix, nonce);
    std::uint8_t ad[16];
    MakeAssociatedData(id, ad);
    packet.resize(length - kSealedOverhead);
    if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(packet.data(), nullptr, ciphertext, packet.size(), tag,
                                                            ad, sizeof ad, nonce, receiveKey.data()) != 0) {
        packet.clear();
        return false;
    }
    // The window moves only after the tag has verified. Otherwise a forged high id could push it
    // forward and get genuine datagrams refused as too old.
    if (!receivedAny) {
        highestReceived = id;
        receivedMask = 1;
        receivedAny = true;
    } else if (id <= highestReceived) {
        receivedMask |= std::uint64_t{1} << (highestReceived - id);
    } else if (id - highestReceived < kReplayWindow) {
        // Going from 100 to 103 shifts by 3, so the mark for 100 moves to bit 3 and bit 0 now
        // stands for 103.
        receivedMask = (receivedMask << (id - highestReceived)) | 1;
        highestReceived = id;
    } else {
        // After a jump of a whole window no earlier mark still matters, so the mask starts again.
        receivedMask = 1;
        highestReceived = id;
    }
    return true;
}

}  // namespace kavo::net
