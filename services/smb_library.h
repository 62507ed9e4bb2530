// smb_library.h: the SMB client library, loaded on first use. Only the
// remote-deployment commands and the installer talk SMB; linked into the
// deployment program, the library and the hundred libraries it needs would
// be loaded by every one of its requests (about 20 ms each). It is opened
// with dlopen the first time a session is made and kept for the process.
#pragma once

#include <libsmbclient.h>

// The calls of the library this system makes, by their own names.
#define CONSOLE_SMB_CALLS(X)             \
  X(smbc_new_context)                    \
  X(smbc_init_context)                   \
  X(smbc_free_context)                   \
  X(smbc_setOptionUserData)              \
  X(smbc_getOptionUserData)              \
  X(smbc_setFunctionAuthDataWithContext) \
  X(smbc_setOptionNoAutoAnonymousLogin)  \
  X(smbc_setOptionUseCCache)             \
  X(smbc_setTimeout)                     \
  X(smbc_setPort)                        \
  X(smbc_setDebug)                       \
  X(smbc_setOptionDebugToStderr)         \
  X(smbc_getFunctionOpendir)             \
  X(smbc_getFunctionReaddir)             \
  X(smbc_getFunctionClosedir)            \
  X(smbc_getFunctionCreat)               \
  X(smbc_getFunctionWrite)               \
  X(smbc_getFunctionClose)

namespace smblib {

struct Api {
#define CONSOLE_SMB_MEMBER(name) decltype(&::name) name;
  CONSOLE_SMB_CALLS(CONSOLE_SMB_MEMBER)
#undef CONSOLE_SMB_MEMBER
};

// The library's calls; null (said once on stderr) when it cannot be loaded
// or lacks one of them.
const Api* Get();

}  // namespace smblib
