// smb_library.h: the SMB client library, loaded on first use. Only the
// remote-deployment commands and the installer talk SMB; linked into the
// deployment program, the library and the hundred libraries it needs would
// be loaded by every one of its requests (about 20 ms each). It is opened
// with dlopen the first time a session is made and kept for the process.
#pragma once

#include <libsmbclient.h>

namespace smblib {

// The calls of the library this system makes.
struct Api {
  decltype(&::smbc_new_context) new_context;
  decltype(&::smbc_init_context) init_context;
  decltype(&::smbc_free_context) free_context;
  decltype(&::smbc_setOptionUserData) setOptionUserData;
  decltype(&::smbc_getOptionUserData) getOptionUserData;
  decltype(&::smbc_setFunctionAuthDataWithContext) setFunctionAuthDataWithContext;
  decltype(&::smbc_setOptionNoAutoAnonymousLogin) setOptionNoAutoAnonymousLogin;
  decltype(&::smbc_setOptionUseCCache) setOptionUseCCache;
  decltype(&::smbc_setTimeout) setTimeout;
  decltype(&::smbc_setPort) setPort;
  decltype(&::smbc_setDebug) setDebug;
  decltype(&::smbc_setOptionDebugToStderr) setOptionDebugToStderr;
  decltype(&::smbc_getFunctionOpendir) getFunctionOpendir;
  decltype(&::smbc_getFunctionReaddir) getFunctionReaddir;
  decltype(&::smbc_getFunctionClosedir) getFunctionClosedir;
  decltype(&::smbc_getFunctionCreat) getFunctionCreat;
  decltype(&::smbc_getFunctionWrite) getFunctionWrite;
  decltype(&::smbc_getFunctionClose) getFunctionClose;
};

// The library's calls; null (said once on stderr) when it cannot be
// loaded or lacks one of them.
const Api* Get();

}  // namespace smblib
