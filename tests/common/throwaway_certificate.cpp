/*
 * Builds a P-256 key and a certificate signed with that same key in memory, then writes both as
 * PEM files to the paths in the object's temporary folder. A refused extension, signature or file
 * write makes MakeCertificate return false, which the constructor turns into a test failure. The
 * deleters release the OpenSSL objects and files on every return path.
 */
#include "tests/common/throwaway_certificate.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace kavo::test {
namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};

bool AddExtension(X509* cert, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject. Its public key must already be set, as the
    // "hash" key identifier is computed from it.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr) {
        return false;
    }
    const bool added = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores a copy, so the extension is freed whether or not adding worked.
    X509_EXTENSION_free(ext);
    return added;
}

bool MakeCertificate(const std::vector<std::string>& altNames, const std::string& certPath,
                     const std::string& keyPath) {
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, X509Free> cert(X509_new());
    if (!key || !cert) {
        return false;
    }
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Starting an hour in the past tolerates a client clock that runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("kavo test backend"),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    std::string alt;
    for (const std::string& entry : altNames) {
        alt += (alt.empty() ? "" : ",") + entry;
    }
    // Signing comes last because the signature covers the extensions.
    if (!AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        !AddExtension(cert.get(), NID_subject_key_identifier, "hash") ||
        (!alt.empty() && !AddExtension(cert.get(), NID_subject_alt_name, alt)) ||
        X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
        return false;
    }
    std::unique_ptr<FILE, FileClose> certFile(std::fopen(certPath.c_str(), "wb"));
    std::unique_ptr<FILE, FileClose> keyFile(std::fopen(keyPath.c_str(), "wb"));
    // No cipher is given, so the key is written unencrypted and loads without a passphrase.
    return certFile && keyFile && PEM_write_X509(certFile.get(), cert.get()) == 1 &&
           PEM_write_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

}  // namespace

ThrowawayCertificate::ThrowawayCertificate(const std::vector<std::string>& altNames) {
    m_ok = MakeCertificate(altNames, CertPath(), KeyPath());
    if (!m_ok) {
        ADD_FAILURE() << "OpenSSL could not make a throw-away certificate";
    }
}

}  // namespace kavo::test
