// lanwalk_network.cpp: browsing and connection checks over libsmbclient.
#include "services/lanwalk_network.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/utf16.h"
#include "services/remote_targets.h"
#include "services/secret_box.h"
#include "services/smb_library.h"
#include "services/smb_session.h"

namespace {

// One browse level ("smb://" the workgroups, else the servers a checked
// address's browse master knows) as a list; entries of other kinds are
// passed over.
bool Browse(const std::string& url, unsigned wantedType, uint16_t entryType,
            NetResourceEntry** first) {
  *first = nullptr;
  smbsession::Session session("", "");
  if (!session.get()) return false;
  SMBCCTX* ctx = session.get();
  SMBCFILE* dir = smblib::Get()->smbc_getFunctionOpendir(ctx)(ctx, url.c_str());
  if (!dir) return false;
  NetResourceEntry** tail = first;
  while (smbc_dirent* entry = smblib::Get()->smbc_getFunctionReaddir(ctx)(ctx, dir)) {
    if (entry->smbc_type != wantedType) continue;
    auto* item = new NetResourceEntry();
    std::memset(static_cast<void*>(item), 0, sizeof *item);
    platform::U16Copy(item->wszName, 260, platform::Utf8ToUtf16(entry->name));
    item->wType = entryType;
    *tail = item;
    tail = &item->pNext;
  }
  smblib::Get()->smbc_getFunctionClosedir(ctx)(ctx, dir);
  return true;
}

constexpr int kConnectAttempts = 3;
constexpr useconds_t kConnectRetryMicroseconds = 200000;

// The host of "\\host" or "\\host\share"; empty when it has another form.
std::string HostOf(const std::u16string& unc) {
  if (unc.size() < 3 || unc[0] != u'\\' || unc[1] != u'\\') return {};
  return platform::Utf16ToUtf8(std::u16string_view(unc).substr(2, unc.find(u'\\', 2) - 2));
}

uint32_t ErrorOfErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EINVAL:  // an empty password is refused before it is sent
      return remotetargets::kErrLogonFailure;
    case ENOENT:
    case ENODEV:
      return remotetargets::kErrBadNetName;
    default:
      return remotetargets::kErrBadNetPath;
  }
}

}  // namespace

bool EnumNetworkDomains(const char16_t* reserved, NetResourceEntry** first, uint32_t flags) {
  if (!first) return false;
  *first = nullptr;
  if (reserved || flags) return false;
  return Browse("smb://", SMBC_WORKGROUP, NetResourceType::kDomain, first);
}

bool EnumDomainServers(const char16_t* domain, NetResourceEntry** first) {
  if (!first) return false;
  *first = nullptr;
  if (!domain) return false;
  // The name is resolved and checked here, as every other target is, and
  // the library is handed the checked address: given the name, it would
  // resolve it again its own way and connect wherever that led.
  in_addr address;
  uint32_t error = 0;
  if (!remotetargets::ResolveTarget(platform::Utf16ToUtf8(domain), &address, &error)) return false;
  return Browse(smbsession::Url(remotetargets::DottedAddress(address), ""), SMBC_SERVER,
                NetResourceType::kServer, first);
}

void FreeNetResourceList(NetResourceEntry* first) {
  while (first) {
    NetResourceEntry* next = first->pNext;
    delete first;
    first = next;
  }
}

uint32_t IsConnection(const char16_t* machine) {
  if (!machine) return 0;
  in_addr address;
  uint32_t error = 0;
  if (!remotetargets::ResolveTarget(platform::Utf16ToUtf8(machine), &address, &error)) return 0;
  return remotetargets::ProbeTcp(address, remotetargets::SmbPort(), remotetargets::TimeoutMs()) ? 1
                                                                                                : 0;
}

uint32_t ConnectToMachine(const char16_t* machine, const char16_t* user, const char16_t* password,
                          const char16_t* share) {
  if (!machine || !share || !password) return remotetargets::kErrBadNetName;
  const std::u16string machineText(machine);
  const std::string host = HostOf(machineText);
  if (std::u16string(share) != machineText + u"\\IPC$") return remotetargets::kErrBadNetName;
  in_addr address;
  uint32_t error = 0;
  if (!remotetargets::ResolveTarget(host, &address, &error)) return error;
  // A dead host answers no SYN: fail within the timeout, before the library
  // starts its own (longer) attempts.
  if (!remotetargets::ProbeTcp(address, remotetargets::SmbPort(), remotetargets::TimeoutMs()))
    return remotetargets::kErrBadNetPath;
  std::string secret = platform::Utf16ToUtf8(password);
  const std::string account = user ? platform::Utf16ToUtf8(user) : std::string();
  const std::string url = smbsession::Url(remotetargets::DottedAddress(address), "");
  // Listing the shares is an RPC over IPC$ made with the account. A server
  // may start its RPC service on first use and drop that first call: an
  // error other than a refused logon is tried again, a few times.
  uint32_t result = remotetargets::kErrBadNetPath;
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    if (attempt > 0) usleep(kConnectRetryMicroseconds);
    smbsession::Session session(account, secret);
    SMBCCTX* ctx = session.get();
    if (!ctx) break;
    SMBCFILE* dir = smblib::Get()->smbc_getFunctionOpendir(ctx)(ctx, url.c_str());
    if (dir) {
      smblib::Get()->smbc_getFunctionClosedir(ctx)(ctx, dir);
      result = 1;
      break;
    }
    result = ErrorOfErrno(errno);
    if (result == remotetargets::kErrLogonFailure) break;
  }
  secretbox::ClearSecret(secret);
  return result;
}
