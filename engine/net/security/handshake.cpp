#include "engine/net/security/handshake.h"

#include <cstring>

#include <sodium.h>

#include "engine/net/security/crypto.h"
#include "engine/net/security/secure_session.h"
#include "engine/net/security/server_identity.h"

namespace kavo::net {

// One-way key exchange over the server's static key (the Noise N pattern):
// the client sends an ephemeral public key; X25519 between it and the static
// key, hashed with both public keys (crypto_kx), gives the two session keys.
// The message's tag is an AEAD tag over an empty payload, keyed from the
// client-to-server session key and bound to both public keys, so the server
// knows the client derived the same keys before it keeps any state.

namespace {

static_assert(crypto_kx_PUBLICKEYBYTES == kKeyBytes && crypto_kx_SESSIONKEYBYTES == kKeyBytes);
static_assert(kHandshakeMessageBytes == crypto_kx_PUBLICKEYBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES);

constexpr char kTagLabel[] = "KavoEngine handshake tag";

// The tag key, from the client-to-server session key.
void DeriveTagKey(const std::uint8_t* clientToServer, std::uint8_t (&tagKey)[kKeyBytes]) {
    crypto_generichash(tagKey, sizeof tagKey, reinterpret_cast<const unsigned char*>(kTagLabel),
                       sizeof kTagLabel - 1, clientToServer, kKeyBytes);
}

void MakeTagInputs(const std::uint8_t* ephemeralKey, const std::uint8_t* serverKey,
                   std::uint8_t (&ad)[2 * kKeyBytes], std::uint8_t (&nonce)[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES]) {
    std::memcpy(ad, ephemeralKey, kKeyBytes);
    std::memcpy(ad + kKeyBytes, serverKey, kKeyBytes);
    // The tag key is used for this one tag only, so a fixed nonce is safe.
    std::memset(nonce, 0, sizeof nonce);
}

}  // namespace

bool BeginHandshake(const std::uint8_t* serverPublicKey, std::uint8_t* message, SecureSession& session) {
    (void)EnsureCryptoInitialized();
    std::uint8_t ephemeralPublic[kKeyBytes];
    std::uint8_t ephemeralSecret[kKeyBytes];
    crypto_kx_keypair(ephemeralPublic, ephemeralSecret);
    std::uint8_t receive[kKeyBytes];
    std::uint8_t send[kKeyBytes];
    const bool exchanged =
        crypto_kx_client_session_keys(receive, send, ephemeralPublic, ephemeralSecret, serverPublicKey) == 0;
    WipeBytes(ephemeralSecret, sizeof ephemeralSecret);
    if (!exchanged) {
        return false;
    }
    std::uint8_t tagKey[kKeyBytes];
    DeriveTagKey(send, tagKey);
    std::uint8_t ad[2 * kKeyBytes];
    std::uint8_t nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];
    MakeTagInputs(ephemeralPublic, serverPublicKey, ad, nonce);
    std::memcpy(message, ephemeralPublic, kKeyBytes);
    std::uint8_t empty = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached(&empty, message + kKeyBytes, nullptr, nullptr, 0, ad,
                                                        sizeof ad, nullptr, nonce, tagKey);
    session.Establish(receive, send);
    WipeBytes(tagKey, sizeof tagKey);
    WipeBytes(receive, sizeof receive);
    WipeBytes(send, sizeof send);
    return true;
}

bool AcceptHandshake(SecureSession& session, const ServerIdentity& identity, const std::uint8_t* message) {
    if (!identity.valid) {
        return false;
    }
    (void)EnsureCryptoInitialized();
    std::uint8_t receive[kKeyBytes];
    std::uint8_t send[kKeyBytes];
    if (crypto_kx_server_session_keys(receive, send, identity.publicKey.data(), identity.secretKey.data(), message) !=
        0) {
        return false;
    }
    std::uint8_t tagKey[kKeyBytes];
    DeriveTagKey(receive, tagKey);
    std::uint8_t ad[2 * kKeyBytes];
    std::uint8_t nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];
    MakeTagInputs(message, identity.publicKey.data(), ad, nonce);
    std::uint8_t empty = 0;
    const bool verified = crypto_aead_xchacha20poly1305_ietf_decrypt_detached(&empty, nullptr, &empty, 0,
                                                                              message + kKeyBytes, ad, sizeof ad,
                                                                              nonce, tagKey) == 0;
    WipeBytes(tagKey, sizeof tagKey);
    if (verified) {
        session.Establish(receive, send);
    }
    WipeBytes(receive, sizeof receive);
    WipeBytes(send, sizeof send);
    return verified;
}

}  // namespace kavo::net
