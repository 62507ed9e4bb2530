// smb_library.cpp: loading the SMB client library on first use.
#include "services/smb_library.h"

#include <dlfcn.h>

#include <cstdio>

namespace smblib {
namespace {

constexpr const char* kLibrary = "libsmbclient.so.0";

template <typename Fn>
bool Find(void* handle, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(handle, name));
  return fn != nullptr;
}

bool Load(Api& api) {
  void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    // The services do not trace; the web server keeps a program's stderr.
    fprintf(stderr, "loading %s failed: %s\n", kLibrary, why ? why : "");
    return false;
  }
  // Kept open for the process: sessions and their callbacks live in it.
  const bool all =
      Find(handle, "smbc_new_context", api.new_context) &&
      Find(handle, "smbc_init_context", api.init_context) &&
      Find(handle, "smbc_free_context", api.free_context) &&
      Find(handle, "smbc_setOptionUserData", api.setOptionUserData) &&
      Find(handle, "smbc_getOptionUserData", api.getOptionUserData) &&
      Find(handle, "smbc_setFunctionAuthDataWithContext", api.setFunctionAuthDataWithContext) &&
      Find(handle, "smbc_setOptionNoAutoAnonymousLogin", api.setOptionNoAutoAnonymousLogin) &&
      Find(handle, "smbc_setOptionUseCCache", api.setOptionUseCCache) &&
      Find(handle, "smbc_setTimeout", api.setTimeout) &&
      Find(handle, "smbc_setPort", api.setPort) && Find(handle, "smbc_setDebug", api.setDebug) &&
      Find(handle, "smbc_setOptionDebugToStderr", api.setOptionDebugToStderr) &&
      Find(handle, "smbc_getFunctionOpendir", api.getFunctionOpendir) &&
      Find(handle, "smbc_getFunctionReaddir", api.getFunctionReaddir) &&
      Find(handle, "smbc_getFunctionClosedir", api.getFunctionClosedir) &&
      Find(handle, "smbc_getFunctionCreat", api.getFunctionCreat) &&
      Find(handle, "smbc_getFunctionWrite", api.getFunctionWrite) &&
      Find(handle, "smbc_getFunctionClose", api.getFunctionClose);
  if (!all) fprintf(stderr, "%s lacks a call this program needs\n", kLibrary);
  return all;
}

}  // namespace

const Api* Get() {
  static Api api;
  static const bool loaded = Load(api);
  return loaded ? &api : nullptr;
}

}  // namespace smblib
