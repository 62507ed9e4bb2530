// smb_library.cpp: loading the SMB client library on first use.
#include "services/smb_library.h"

#include "platform/loaded_module.h"

namespace smblib {
namespace {

bool Load(Api& api) {
  void* handle = platform::OpenKeptLibrary({"libsmbclient.so.0"});
  bool all = handle != nullptr;
#define CONSOLE_SMB_FIND(name) all = all && platform::FindEntry(handle, #name, api.name);
  CONSOLE_SMB_CALLS(CONSOLE_SMB_FIND)
#undef CONSOLE_SMB_FIND
  return all;
}

}  // namespace

const Api* Get() {
  static Api api;
  static const bool loaded = Load(api);
  return loaded ? &api : nullptr;
}

}  // namespace smblib
