#include "engine/net/security/secure_session.h"

#include <algorithm>
#include <cstring>

#include <sodium.h>

namespace kavo::net {

namespace {

constexpr std::size_t kNoncePrefixBytes = 20;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(kNoncePrefixBytes + kTagBytes == kSealHeaderBytes);
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == kKeyBytes);
static_assert(sizeof(SecureSession::nonceSalt) + kMessageIdBytes == kNoncePrefixBytes);

// Every sealed data datagram is bound to this label and to its message id.
constexpr std::uint8_t kDataContext[8] = {'K', 'a', 'v', 'o', 'D', 'a', 't', 'a'};

void MakeAssociatedData(std::uint64_t id, std::uint8_t (&ad)[16]) {
    std::memcpy(ad, &id, 8);
    std::memcpy(ad + 8, kDataContext, 8);
}

void MakeNonce(const std::uint8_t* prefix, std::uint8_t (&nonce)[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES]) {
    std::memset(nonce, 0, sizeof nonce);
    std::memcpy(nonce, prefix, kNoncePrefixBytes);
}

// Whether id `id` may be opened: not opened yet and within the window.
bool IsFresh(const SecureSession& session, std::uint64_t id) {
    if (session.receivedAny && id <= session.highestReceived) {
        const std::uint64_t behind = session.highestReceived - id;
        if (behind >= kReplayWindow || (session.receivedMask & (std::uint64_t{1} << behind)) != 0) {
            return false;
        }
    }
    return true;
}

// The parts of a sealed body (at least kSealedOverhead bytes) that opening it needs.
struct SealedParts {
    std::uint64_t id = 0;
    const std::uint8_t* tag = nullptr;
    const std::uint8_t* ciphertext = nullptr;
    std::uint8_t nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES] = {};
    std::uint8_t ad[16] = {};
};

// Reads a sealed body's parts; false, before any decryption, when its id
// was opened already or fell behind the window.
bool ReadSealed(const SecureSession& session, const std::uint8_t* body, SealedParts& parts) {
    std::memcpy(&parts.id, body, kMessageIdBytes);
    if (!IsFresh(session, parts.id)) {
        return false;
    }
    const std::uint8_t* prefix = body + kMessageIdBytes;
    parts.tag = prefix + kNoncePrefixBytes;
    parts.ciphertext = parts.tag + kTagBytes;
    MakeNonce(prefix, parts.nonce);
    MakeAssociatedData(parts.id, parts.ad);
    return true;
}

// Moves the window over id `id`, just opened.
void MarkOpened(SecureSession& session, std::uint64_t id) {
    if (!session.receivedAny) {
        session.highestReceived = id;
        session.receivedMask = 1;
        session.receivedAny = true;
    } else if (id <= session.highestReceived) {
        session.receivedMask |= std::uint64_t{1} << (session.highestReceived - id);
    } else if (id - session.highestReceived < kReplayWindow) {
        session.receivedMask = (session.receivedMask << (id - session.highestReceived)) | 1;
        session.highestReceived = id;
    } else {
        session.receivedMask = 1;
        session.highestReceived = id;
    }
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
    SealedParts parts;
    if (!ReadSealed(*this, body, parts)) {
        return false;
    }
    packet.resize(length - kSealedOverhead);
    if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(packet.data(), nullptr, parts.ciphertext, packet.size(),
                                                            parts.tag, parts.ad, sizeof parts.ad, parts.nonce,
                                                            receiveKey.data()) != 0) {
        packet.clear();
        return false;
    }
    MarkOpened(*this, parts.id);
    return true;
}

bool SecureSession::OpenSplit(const std::uint8_t* body, std::size_t length, std::uint8_t* head, std::size_t headSize,
                              OpenedRestPlacer& placer) {
    if (!established || body == nullptr || length < kSealedOverhead || headSize > kMaxOpenHeadBytes ||
        length - kSealedOverhead < headSize) {
        return false;
    }
    SealedParts parts;
    if (!ReadSealed(*this, body, parts)) {
        return false;
    }
    const std::uint8_t* tag = parts.tag;
    const std::uint8_t* ciphertext = parts.ciphertext;
    const std::uint8_t(&nonce)[sizeof parts.nonce] = parts.nonce;
    const std::uint8_t(&ad)[sizeof parts.ad] = parts.ad;
    const std::uint64_t id = parts.id;
    const std::size_t size = length - kSealedOverhead;

    // XChaCha20-Poly1305 (IETF) spelled out with the library's primitives,
    // as its one-call decryption does it: a subkey from the first 16 nonce
    // bytes, the Poly1305 key from block 0 of the stream under the last 8,
    // the tag over the associated data and the ciphertext (each padded to
    // 16 bytes) and both lengths; the packet from block 1 on. Spelled out
    // so the packet can be decrypted into two places after the check.
    static_assert(crypto_core_hchacha20_INPUTBYTES == 16 && crypto_core_hchacha20_OUTPUTBYTES == kKeyBytes);
    std::uint8_t subkey[kKeyBytes];
    crypto_core_hchacha20(subkey, nonce, receiveKey.data(), nullptr);
    std::uint8_t streamNonce[crypto_stream_chacha20_ietf_NONCEBYTES] = {};
    std::memcpy(streamNonce + 4, nonce + crypto_core_hchacha20_INPUTBYTES, 8);
    constexpr std::size_t kBlock = 64;
    std::uint8_t block[kBlock];
    crypto_stream_chacha20_ietf(block, sizeof block, streamNonce, subkey);
    crypto_onetimeauth_poly1305_state state;
    crypto_onetimeauth_poly1305_init(&state, block);
    static const std::uint8_t kZeros[16] = {};
    crypto_onetimeauth_poly1305_update(&state, ad, sizeof ad);
    crypto_onetimeauth_poly1305_update(&state, kZeros, (0x10 - sizeof ad) & 0xf);
    crypto_onetimeauth_poly1305_update(&state, ciphertext, size);
    crypto_onetimeauth_poly1305_update(&state, kZeros, (0x10 - size) & 0xf);
    std::uint8_t lengths[16];
    const std::uint64_t adBytes = sizeof ad;
    const std::uint64_t packetBytes = size;
    std::memcpy(lengths, &adBytes, 8);  // little-endian, as everywhere on the wire
    std::memcpy(lengths + 8, &packetBytes, 8);
    crypto_onetimeauth_poly1305_update(&state, lengths, sizeof lengths);
    std::uint8_t computed[crypto_onetimeauth_poly1305_BYTES];
    crypto_onetimeauth_poly1305_final(&state, computed);
    const bool authentic = crypto_verify_16(computed, tag) == 0;
    sodium_memzero(&state, sizeof state);
    sodium_memzero(computed, sizeof computed);
    if (!authentic) {
        sodium_memzero(block, sizeof block);
        sodium_memzero(subkey, sizeof subkey);
        return false;
    }
    // The first block of the packet holds the head; the rest of that block
    // and the blocks after it go where the placer says.
    const std::size_t first = std::min(size, kBlock);
    crypto_stream_chacha20_ietf_xor_ic(block, ciphertext, first, streamNonce, 1, subkey);
    std::memcpy(head, block, headSize);
    std::uint8_t* rest = placer.PlaceRest(head, headSize, size - headSize);
    if (first > headSize) {
        std::memcpy(rest, block + headSize, first - headSize);
    }
    if (size > first) {
        crypto_stream_chacha20_ietf_xor_ic(rest + (first - headSize), ciphertext + first, size - first, streamNonce, 2,
                                           subkey);
    }
    sodium_memzero(block, sizeof block);
    sodium_memzero(subkey, sizeof subkey);
    MarkOpened(*this, id);
    return true;
}

}  // namespace kavo::net
