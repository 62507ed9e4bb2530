// ldap_library.cpp: loading the directory client library on first use.
#include "services/ldap_library.h"

#include <dlfcn.h>

#include <cstdio>

namespace ldaplib {
namespace {

constexpr const char* kLibraries[] = {"libldap-2.5.so.0", "libldap.so.2"};

bool Load(Api& api) {
  void* handle = nullptr;
  for (const char* name : kLibraries)
    if ((handle = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
  if (!handle) {
    const char* why = dlerror();
    // The services do not trace; the web server keeps a program's stderr.
    fprintf(stderr, "loading libldap failed: %s\n", why ? why : "");
    return false;
  }
  // Kept open for the process.
  bool all = true;
#define CONSOLE_LDAP_FIND(name)                                          \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(handle, #name)); \
  all = all && api.name != nullptr;
  CONSOLE_LDAP_CALLS(CONSOLE_LDAP_FIND)
#undef CONSOLE_LDAP_FIND
  if (!all) fprintf(stderr, "libldap lacks a call this program needs\n");
  return all;
}

}  // namespace

const Api* Get() {
  static Api api;
  static const bool loaded = Load(api);
  return loaded ? &api : nullptr;
}

}  // namespace ldaplib
