// smb_session.h: one libsmbclient context with the account it may use. The
// account reaches the library only through its authentication callback
// (never inside a URL), every call is bounded by the console's timeout,
// anonymous fall-back is off, and the library reads a client configuration
// made for the console (run/smbclient/.smb/smb.conf): NetBIOS name look-ups
// and broadcasts stay on the allowed networks' interfaces, or on loopback
// when the console is confined.
#pragma once

#include <libsmbclient.h>

#include <string>

namespace smbsession {

class Session {
 public:
  // `user` may be "DOMAIN\\user"; empty user and password log on as nobody
  // (browsing). The password is copied and cleared when the session goes.
  Session(const std::string& user, const std::string& password);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Null when libsmbclient could not be set up.
  SMBCCTX* get() const { return ctx_; }

 private:
  static void Authenticate(SMBCCTX* ctx, const char* server, const char* share, char* workgroup,
                           int workgroupLen, char* user, int userLen, char* password,
                           int passwordLen);
  SMBCCTX* ctx_ = nullptr;
  std::string domain_;
  std::string user_;
  std::string password_;
};

// "smb://address:port/share/path": an address already resolved and checked
// (remotetargets::ResolveTarget), never a name from a request.
std::string Url(const std::string& address, const std::string& shareAndPath);

}  // namespace smbsession
