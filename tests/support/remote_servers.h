// remote_servers.h: the real servers that remote deployment reaches, each
// started by its fixture on its own loopback address and a free port, with
// its state in a temporary directory, and ended with the object:
//
//   SambaServer  smbd (standalone, no NetBIOS) with an ADMIN$ share and the
//                local account root with a known password;
//   SshServer    sshd that lets in one public key (the console's
//                deployment key) as the user the test runs as, nothing
//                else.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "tests/support/temp_dir.h"

namespace testsupport {

class SambaServer {
 public:
  static constexpr const char* kUser = "root";
  static constexpr const char* kPassword = "Sm8-pass!word";

  explicit SambaServer(std::string address);
  ~SambaServer();
  SambaServer(const SambaServer&) = delete;
  SambaServer& operator=(const SambaServer&) = delete;

  // False (why()) when smbd did not come up.
  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  const std::string& address() const { return address_; }
  uint16_t port() const { return port_; }
  // The directory behind ADMIN$, ending with "/".
  std::string AdminShareDir() const { return dir_.path() + "admin/"; }

 private:
  TempDir dir_;
  std::string address_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::string why_;
};

class SshServer {
 public:
  // Lets in the key whose public half is `publicKeyFile`.
  SshServer(std::string address, const std::string& publicKeyFile);
  ~SshServer();
  SshServer(const SshServer&) = delete;
  SshServer& operator=(const SshServer&) = delete;

  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  const std::string& address() const { return address_; }
  uint16_t port() const { return port_; }
  // A directory the installs may write to, ending with "/".
  std::string WorkDir() const { return dir_.path() + "work/"; }

 private:
  TempDir dir_;
  std::string address_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::string why_;
};

// Makes an ed25519 key pair at `path` and `path`.pub; false on failure.
bool MakeSshKey(const std::string& path);

}  // namespace testsupport
