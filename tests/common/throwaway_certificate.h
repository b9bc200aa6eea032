#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

namespace kavo::test {

/// A self-signed TLS certificate and its private key (EC P-256), made with
/// OpenSSL's API for one test and written as PEM files into a temporary
/// folder. The certificate is its own authority: point SSL_CERT_FILE at
/// CertPath() to make a client trust it.
class ThrowawayCertificate {
public:
    /// `altNames` are subjectAltName entries such as "IP:127.0.0.1" or
    /// "DNS:localhost". Fails the calling test (ADD_FAILURE) when OpenSSL
    /// refuses, leaving Ok() false.
    explicit ThrowawayCertificate(const std::vector<std::string>& altNames);

    [[nodiscard]] bool Ok() const { return m_ok; }
    [[nodiscard]] std::string CertPath() const { return m_dir / "cert.pem"; }
    [[nodiscard]] std::string KeyPath() const { return m_dir / "key.pem"; }

private:
    TempDir m_dir;
    bool m_ok = false;
};

}  // namespace kavo::test
