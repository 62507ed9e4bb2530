// smb_session.cpp: the libsmbclient context of remote deployment.
#include "services/smb_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/console_root.h"
#include "services/console_config.h"
#include "services/hostpaths.h"
#include "services/remote_targets.h"
#include "services/secret_box.h"
#include "services/smb_library.h"

namespace smbsession {
namespace {

// libsmbclient reads $HOME/.smb/smb.conf after the system's file; the
// console's own file there keeps browsing and name look-ups where the
// console allows them. Written once per process.
void UseConsoleClientConfig() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::string home = hostpaths::Dir(hostpaths::kRunDir) + "smbclient";
  const std::string dir = home + "/.smb";
  mkdir(home.c_str(), 0700);
  mkdir(dir.c_str(), 0700);
  const bool confined = !consoleconfig::String(remotetargets::kAllowedNetworks, "").empty();
  std::string text =
      "[global]\n  client min protocol = SMB2\n  log level = 0\n  name resolve order = ";
  text += confined ? "host\n" : "lmhosts host wins bcast\n";
  if (confined) text += "  interfaces = 127.0.0.0/8\n  bind interfaces only = yes\n";
  // Written beside and renamed into place: several requests may write it at
  // once while the library of another reads it.
  const std::string conf = dir + "/smb.conf";
  const std::string temp = conf + "." + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::trunc);
    out << text;
  }
  if (rename(temp.c_str(), conf.c_str()) != 0) unlink(temp.c_str());
  setenv("HOME", home.c_str(), 1);
}

void CopyBounded(char* to, int capacity, const std::string& from) {
  if (capacity <= 0) return;
  const size_t n = std::min(from.size(), static_cast<size_t>(capacity - 1));
  std::memcpy(to, from.data(), n);
  to[n] = 0;
}

}  // namespace

Session::Session(const std::string& user, const std::string& password) : password_(password) {
  const size_t slash = user.find('\\');
  if (slash == std::string::npos) {
    user_ = user;
  } else {
    domain_ = user.substr(0, slash);
    user_ = user.substr(slash + 1);
  }
  UseConsoleClientConfig();
  const smblib::Api* smb = smblib::Get();
  if (!smb) return;
  ctx_ = smb->smbc_new_context();
  if (!ctx_) return;
  smb->smbc_setOptionUserData(ctx_, this);
  smb->smbc_setFunctionAuthDataWithContext(ctx_, &Session::Authenticate);
  smb->smbc_setOptionNoAutoAnonymousLogin(ctx_, user_.empty() ? 0 : 1);
  smb->smbc_setOptionUseCCache(ctx_, 0);
  smb->smbc_setTimeout(ctx_, remotetargets::TimeoutMs());
  smb->smbc_setPort(ctx_, remotetargets::SmbPort());
  smb->smbc_setDebug(ctx_, 0);
  // Never onto standard output: that is the page's answer.
  smb->smbc_setOptionDebugToStderr(ctx_, 1);
  if (!smb->smbc_init_context(ctx_)) {
    smb->smbc_free_context(ctx_, 1);
    ctx_ = nullptr;
  }
}

Session::~Session() {
  if (ctx_) smblib::Get()->smbc_free_context(ctx_, 1);
  secretbox::ClearSecret(password_);
}

void Session::Authenticate(SMBCCTX* ctx, const char*, const char*, char* workgroup,
                           int workgroupLen, char* user, int userLen, char* password,
                           int passwordLen) {
  const auto* self = static_cast<const Session*>(smblib::Get()->smbc_getOptionUserData(ctx));
  if (!self) return;
  if (!self->domain_.empty()) CopyBounded(workgroup, workgroupLen, self->domain_);
  CopyBounded(user, userLen, self->user_);
  CopyBounded(password, passwordLen, self->password_);
}

std::string Url(const std::string& address, const std::string& shareAndPath) {
  return "smb://" + address + ":" + std::to_string(remotetargets::SmbPort()) + "/" + shareAndPath;
}

}  // namespace smbsession
