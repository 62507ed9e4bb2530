// lanwalk_network.h: the network half of `lanwalk`: workgroups and servers
// of the network neighbourhood, the connection probe and the credential
// check of a machine, over libsmbclient. Names from a request are checked
// (remotetargets) before any network call; every call is bounded in time.
#pragma once

#include <cstdint>

#include "services/records/remote_install.h"

// The workgroups (domains) of the network neighbourhood as a list of type
// NetResourceType::kDomain entries that goes back through
// FreeNetResourceList. `reserved` must be null and `flags` 0. False, *first
// null, when browsing fails (no browse master answers, library failure).
bool EnumNetworkDomains(const char16_t* reserved, NetResourceEntry** first, uint32_t flags);

// The servers that the browse master `domain` (a host name or address)
// knows (NetResourceType::kServer entries). The name is resolved and
// checked as every remote-deployment target is (remotetargets::
// ResolveTarget), and only that address is asked. False for a name that is
// refused, does not resolve or lies outside the allowed networks (nothing
// is sent), or as above.
bool EnumDomainServers(const char16_t* domain, NetResourceEntry** first);

// Releases a browse list. Null is allowed.
void FreeNetResourceList(NetResourceEntry* first);

// 1 when the machine answers on its file-service port within the console's
// timeout, 0 when it does not, cannot be resolved, or its name is refused.
uint32_t IsConnection(const char16_t* machine);

// Checks an account against the machine's IPC$ share. `machine` is two
// backslashes and a host name, `share` the machine, a backslash and
// "IPC$"; `user` may be null (no account) or "DOMAIN\\user". 1 when the
// account connects, else a remotetargets error: 67 refused name or share,
// 53 no answer, 1326 logon failure, 5 access denied.
uint32_t ConnectToMachine(const char16_t* machine, const char16_t* user, const char16_t* password,
                          const char16_t* share);
