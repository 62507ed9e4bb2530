// slapd_server.h: a real LDAP directory for the tests: the distribution's
// slapd, run from a temporary directory on 127.0.0.1 and a free port, with
// a small schema giving directory objects the attributes the console asks
// for (containers, computers, accounts with sAMAccountName and
// userPrincipalName), TLS on a certificate made by openssl for the run, and
// entries loaded with slapadd before it starts. Stopped with the object (or
// with this process: it dies with its parent).
#pragma once

#include "tests/support/http_server.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "tests/support/temp_dir.h"

namespace testsupport {

class SlapdServer {
 public:
  SlapdServer() = default;
  ~SlapdServer();
  SlapdServer(const SlapdServer&) = delete;
  SlapdServer& operator=(const SlapdServer&) = delete;

  // Loads `ldif` (entries below kSuffix, the suffix entry included) and
  // `bigLdif` (below kBigSuffix; may be empty), and
  // starts the server with plain LDAP (StartTLS offered) on port() and LDAPS
  // on tlsPort(). False, with a test failure saying why, when it did not
  // answer.
  bool Start(const std::string& ldif, const std::string& bigLdif = {});
  void Stop();

  static constexpr const char* kSuffix = "dc=corp,dc=example";
  // A second directory for large listings.
  static constexpr const char* kBigSuffix = "dc=big,dc=example";
  // The password of every account the tests load.
  static constexpr const char* kPassword = "Pa55 w0rd!";

  uint16_t port() const { return port_; }
  uint16_t tlsPort() const { return tlsPort_; }
  std::string Uri() const;     // ldap://127.0.0.1:port
  std::string TlsUri() const;  // ldaps://127.0.0.1:tlsPort
  // The certificate of the run's own authority, which signed the server's.
  std::string CaFile() const { return dir_.path() + "ca.pem"; }
  std::string ConfigFile() const { return dir_.path() + "slapd.conf"; }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  uint16_t tlsPort_ = 0;
};

}  // namespace testsupport
