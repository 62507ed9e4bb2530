// tls_certificates.cpp: the console's private CA and server certificate
// (OpenSSL), and the checks of a certificate an administrator brings.
#include "tools/consolectl/tls_certificates.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>

namespace consolectl {
namespace {

namespace fs = std::filesystem;

// A unique_ptr deleter that calls the matching OpenSSL free function, so each handle below is
// released on every return.
template <typename T, void (*Free)(T*)>
struct Releaser {
  void operator()(T* p) const noexcept { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Releaser<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Releaser<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Releaser<BIO, BIO_free_all>>;
using Bignum = std::unique_ptr<BIGNUM, Releaser<BIGNUM, BN_free>>;

constexpr long kCaDays = 3650;
// Browsers and TLS checkers count a server certificate valid for more than
// 398 days as too long-lived; 397 stays within.
constexpr long kServerDays = 397;

// Reports the oldest queued OpenSSL error and clears the rest of the queue, so a later message
// does not show a stale error.
std::string OpenSslError(const std::string& what) {
  char text[256] = "unknown error";
  const unsigned long code = ERR_get_error();
  if (code) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return what + ": " + text;
}

// The buffer is large enough for an IPv6 address; true for an IPv4 or IPv6 literal.
bool IsAddress(const std::string& name) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, name.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

// A DNS name (letters, digits, '-', '.', a leading "*." wildcard): nothing
// that could change the extension text it goes into.
bool IsDnsName(const std::string& name) {
  // Rules out an empty name, one longer than 253 characters, and a leading or trailing dot; after
  // a leading "*." is stripped, the remainder must be non-empty, use only the allowed characters,
  // and contain no empty label.
  if (name.empty() || name.size() > 253 || name.front() == '.' || name.back() == '.') return false;
  const std::string rest = name.rfind("*.", 0) == 0 ? name.substr(2) : name;
  if (rest.empty()) return false;
  for (const char c : rest)
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.')) return false;
  return rest.find("..") == std::string::npos;
}

// Writes `bytes` to a new file at `path` (replacing it by rename).
bool WriteFile(const std::string& path, const std::string& bytes, mode_t mode, std::string& error) {
  // The temporary file is made beside the target, so the rename stays within one filesystem and
  // swaps the target in one step.
  std::string temp = path + ".tmp-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = fchmod(fd, mode) == 0 &&
            write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
            fsync(fd) == 0;
  // close runs even after an earlier failure, and its own failure also fails the write.
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
  // errno comes from the last call that failed; the temporary file is then removed.
  error = path + ": " + std::strerror(errno);
  unlink(temp.c_str());
  return false;
}

// Returns whatever `write` puts into a memory BIO, or an empty string when the BIO cannot be made
// or `write` returns anything but 1.
std::string Pem(const std::function<int(BIO*)>& write) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get()) != 1) return {};
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

// The context carries the issuer, so "keyid:always" and "hash" can be computed; X509_add_ext adds
// a copy, which is why the extension is freed here.
bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate for `key`, named `commonName`, valid from an hour ago for
// `days`; signed later.
Cert NewCertificate(EVP_PKEY* key, const std::string& commonName, long days) {
  // Version value 2 is X.509 v3, which extensions need; the serial is 127 random bits. Any failing
  // step returns null.
  Cert cert(X509_new());
  Bignum serial(BN_new());
  if (!cert || !serial || X509_set_version(cert.get(), 2) != 1 ||
      BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
      !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) ||
      !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 86400) ||
      X509_set_pubkey(cert.get(), key) != 1)
    return nullptr;
  X509_NAME* name = X509_get_subject_name(cert.get());
  // The subject is O=Console, CN=commonName; the caller sets the issuer and signs.
  const auto* o = reinterpret_cast<const unsigned char*>("Console");
  const auto* cn = reinterpret_cast<const unsigned char*>(commonName.c_str());
  if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, o, -1, -1, 0) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, cn, -1, -1, 0) != 1)
    return nullptr;
  return cert;
}

// Gives "?" when the time cannot be converted.
std::string TimeText(const ASN1_TIME* t) {
  struct tm tm {};
  if (ASN1_TIME_to_tm(t, &tm) != 1) return "?";
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

// Prints the name in RFC 2253 form; a count from X509_NAME_print_ex of 0 or more is reported as
// success, the 1 that Pem expects.
std::string NameText(const X509_NAME* name) {
  return Pem(
      [&](BIO* bio) { return X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253) >= 0 ? 1 : 0; });
}

// Takes the first PEM certificate in the file; a missing file and a bad PEM give the same error.
Cert ReadPemCertificate(const std::string& path, std::string& error) {
  Bio bio(BIO_new_file(path.c_str(), "r"));
  Cert cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!cert) error = OpenSslError(path + ": not a PEM certificate");
  return cert;
}

}  // namespace

std::vector<std::string> DefaultTlsNames() {
  std::vector<std::string> names;
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0 && IsDnsName(host)) names.push_back(host);
  for (const char* n : {"localhost", "127.0.0.1", "::1"})
    if (names.empty() || names[0] != n) names.push_back(n);
  return names;
}

bool MakeConsoleTls(const std::string& root, const std::vector<std::string>& names,
                    std::string& error) {
  if (names.empty()) {
    error = "--tls-name: at least one name";
    return false;
  }
  std::string altNames;
  for (const std::string& n : names) {
    if (!IsAddress(n) && !IsDnsName(n)) {
      error = "--tls-name " + n + ": not a host name or an IP address";
      return false;
    }
    altNames += (altNames.empty() ? "" : ",") + std::string(IsAddress(n) ? "IP:" : "DNS:") + n;
  }
  std::error_code ec;
  fs::create_directories(root + kTlsDir, ec);
  // The directory is mode 0755 and the certificates 0644, so they can be read; both keys are 0600.
  if (ec || chmod((root + kTlsDir).c_str(), 0755) != 0) {
    error = root + kTlsDir + ": cannot make it";
    return false;
  }

  // The CA: kept when this console has one, so browsers that trust it keep
  // trusting the new server certificate.
  Key caKey;
  Cert caCert;
  // The CA is reused only when both its files exist; a read failure of either is reported against
  // the key path.
  if (fs::exists(root + kTlsCaCert, ec) && fs::exists(root + kTlsCaKey, ec)) {
    caCert = ReadPemCertificate(root + kTlsCaCert, error);
    Bio bio(BIO_new_file((root + kTlsCaKey).c_str(), "r"));
    caKey.reset(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!caCert || !caKey) {
      error = OpenSslError(root + kTlsCaKey + ": the console's CA cannot be read");
      return false;
    }
  } else {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    caKey.reset(EVP_EC_gen("P-256"));
    if (caKey) caCert = NewCertificate(caKey.get(), std::string("Console CA ") + host, kCaDays);
    if (!caCert) {
      error = OpenSslError("cannot make the CA");
      return false;
    }
    // The CA is self-signed, its issuer set to its subject; pathlen:0 lets it sign end-entity
    // certificates only.
    X509_set_issuer_name(caCert.get(), X509_get_subject_name(caCert.get()));
    if (!AddExtension(caCert.get(), caCert.get(), NID_basic_constraints,
                      "critical,CA:TRUE,pathlen:0") ||
        !AddExtension(caCert.get(), caCert.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !AddExtension(caCert.get(), caCert.get(), NID_subject_key_identifier, "hash") ||
        X509_sign(caCert.get(), caKey.get(), EVP_sha256()) <= 0) {
      error = OpenSslError("cannot sign the CA");
      return false;
    }
    const std::string keyPem = Pem([&](BIO* b) {
      return PEM_write_bio_PrivateKey(b, caKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    if (!WriteFile(root + kTlsCaKey, keyPem, 0600, error) ||
        !WriteFile(root + kTlsCaCert,
                   Pem([&](BIO* b) { return PEM_write_bio_X509(b, caCert.get()); }), 0644, error))
      return false;
  }

  // A new server key is made on every run, whether or not the CA was reused.
  Key key(EVP_EC_gen("P-256"));
  Cert cert = key ? NewCertificate(key.get(), names[0], kServerDays) : nullptr;
  if (!cert) {
    error = OpenSslError("cannot make the server certificate");
    return false;
  }
  // The CA is passed as issuer to every extension, so the authority key identifier is taken from
  // the CA's subject key identifier.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));
  if (!AddExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !AddExtension(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature") ||
      !AddExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth") ||
      !AddExtension(cert.get(), caCert.get(), NID_subject_alt_name, altNames) ||
      !AddExtension(cert.get(), caCert.get(), NID_subject_key_identifier, "hash") ||
      !AddExtension(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid:always") ||
      X509_sign(cert.get(), caKey.get(), EVP_sha256()) <= 0) {
    error = OpenSslError("cannot sign the server certificate");
    return false;
  }
  // The chain the server sends: its certificate, then the CA's.
  const std::string chain = Pem([&](BIO* b) { return PEM_write_bio_X509(b, cert.get()); }) +
                            Pem([&](BIO* b) { return PEM_write_bio_X509(b, caCert.get()); });
  const std::string keyPem = Pem([&](BIO* b) {
    return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  // The key is written before the chain, and each file replaces the old one through its own
  // rename.
  return WriteFile(root + kTlsServerKey, keyPem, 0600, error) &&
         WriteFile(root + kTlsServerCert, chain, 0644, error);
}

// daysLeft counts from now (a null start) to notAfter, so it is negative once the certificate has
// expired. Only DNS and IP alternative names are listed; an IP of any length other than 4 or 16
// bytes is listed as a bare "IP:".
bool ReadCertificate(const std::string& path, CertificateFacts& facts, std::string& error) {
  Cert cert = ReadPemCertificate(path, error);
  if (!cert) return false;
  facts.subject = NameText(X509_get_subject_name(cert.get()));
  facts.issuer = NameText(X509_get_issuer_name(cert.get()));
  facts.notBefore = TimeText(X509_get0_notBefore(cert.get()));
  facts.notAfter = TimeText(X509_get0_notAfter(cert.get()));
  int days = 0, seconds = 0;
  ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(cert.get()));
  facts.daysLeft = days;
  facts.names.clear();
  auto* sans = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(cert.get(), NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; sans && i < sk_GENERAL_NAME_num(sans); ++i) {
    const GENERAL_NAME* n = sk_GENERAL_NAME_value(sans, i);
    if (n->type == GEN_DNS) {
      const ASN1_STRING* s = n->d.dNSName;
      facts.names.push_back("DNS:" +
                            std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                                        static_cast<size_t>(ASN1_STRING_length(s))));
    } else if (n->type == GEN_IPADD) {
      const ASN1_STRING* s = n->d.iPAddress;
      char text[INET6_ADDRSTRLEN] = {};
      const int length = ASN1_STRING_length(s);
      if (length == 4 || length == 16)
        inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(s), text, sizeof text);
      facts.names.push_back(std::string("IP:") + text);
    }
  }
  // GENERAL_NAMES_free accepts null, which covers a certificate without alternative names.
  GENERAL_NAMES_free(sans);
  return true;
}

// The checks run in order: the certificate parses, the key parses without a passphrase, the key
// matches the certificate, the certificate is valid now, and it names the host; the first failure
// is reported.
bool CheckServerCertificate(const std::string& certPath, const std::string& keyPath,
                            const std::string& host, std::string& error) {
  Cert cert = ReadPemCertificate(certPath, error);
  if (!cert) return false;
  Bio bio(BIO_new_file(keyPath.c_str(), "r"));
  Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) {
    error = OpenSslError(keyPath + ": not a PEM private key (without a passphrase)");
    return false;
  }
  // The failed pairing check leaves errors queued, so they are cleared here.
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    ERR_clear_error();
    error = keyPath + ": not the key of " + certPath;
    return false;
  }
  // X509_cmp_current_time returns 0 on an error. A notBefore at or after now, or a notAfter at or
  // before now, counts as not valid, and so does an error on either.
  if (X509_cmp_current_time(X509_get0_notBefore(cert.get())) >= 0 ||
      X509_cmp_current_time(X509_get0_notAfter(cert.get())) <= 0) {
    error = certPath + ": not valid now (" + TimeText(X509_get0_notBefore(cert.get())) + " to " +
            TimeText(X509_get0_notAfter(cert.get())) + ")";
    return false;
  }
  // An IP literal is matched against the iPAddress names; any other host goes to X509_check_host.
  const bool named = IsAddress(host)
                         ? X509_check_ip_asc(cert.get(), host.c_str(), 0) == 1
                         : X509_check_host(cert.get(), host.c_str(), host.size(), 0, nullptr) == 1;
  if (!named) {
    error = certPath + ": does not name " + host;
    return false;
  }
  return true;
}

}  // namespace consolectl
