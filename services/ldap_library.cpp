// ldap_library.cpp: loading the directory client library on first use.
#include "services/ldap_library.h"

#include "platform/loaded_module.h"

namespace ldaplib {
namespace {

bool Load(Api& api) {
  void* handle = platform::OpenKeptLibrary({"libldap-2.5.so.0", "libldap.so.2"});
  bool all = handle != nullptr;
#define CONSOLE_LDAP_FIND(name) all = all && platform::FindEntry(handle, #name, api.name);
  CONSOLE_LDAP_CALLS(CONSOLE_LDAP_FIND)
#undef CONSOLE_LDAP_FIND
  return all;
}

}  // namespace

const Api* Get() {
  static Api api;
  static const bool loaded = Load(api);
  return loaded ? &api : nullptr;
}

}  // namespace ldaplib
