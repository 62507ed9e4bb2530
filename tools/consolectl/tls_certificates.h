// tls_certificates.h: the certificates the console is served with over
// HTTPS, below config/tls/: a private CA made for this console (ca.crt, the
// file an administrator's browser trusts; ca.key) and the server's
// certificate and key (server.crt, with the CA's certificate after it,
// server.key). Keys are ECDSA P-256 and mode 0600; certificates 0644.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace consolectl {

inline constexpr const char* kTlsDir = "config/tls/";
inline constexpr const char* kTlsCaCert = "config/tls/ca.crt";
inline constexpr const char* kTlsCaKey = "config/tls/ca.key";
inline constexpr const char* kTlsServerCert = "config/tls/server.crt";
inline constexpr const char* kTlsServerKey = "config/tls/server.key";
// A certificate this close to its end is a warning.
inline constexpr int kTlsWarnDays = 30;

// The names a new server certificate carries when none are given: this
// host's name, localhost, 127.0.0.1 and ::1.
std::vector<std::string> DefaultTlsNames();

// Makes the CA (kept when both its files exist) and a new server
// certificate for `names` (DNS names or IP addresses; the first is the
// subject's common name), valid for 397 days. False with `error`.
bool MakeConsoleTls(const std::string& root, const std::vector<std::string>& names,
                    std::string& error);

struct CertificateFacts {
  std::string subject;
  std::string issuer;
  std::vector<std::string> names;   // subject alternative names, "DNS:x" / "IP:x"
  std::string notBefore, notAfter;  // "2026-12-13 18:00:00 UTC"
  int daysLeft = 0;                 // whole days until notAfter (negative: expired)
};

// Reads the first certificate of the PEM file at `path`.
bool ReadCertificate(const std::string& path, CertificateFacts& facts, std::string& error);

// Checks what `tls use` installs: `certPath` (PEM, the server's certificate
// first, then any chain) and `keyPath` (PEM private key) belong together,
// the certificate is valid now and names `host` (a DNS name or an address).
bool CheckServerCertificate(const std::string& certPath, const std::string& keyPath,
                            const std::string& host, std::string& error);

}  // namespace consolectl
