// lanwalk.h: the network-enumeration library, in two halves that share
// nothing but this header.
#pragma once

// ---------------------------------------------------------------------------
// Directory half: containers, computers, domain controllers and user checks
// over LDAP (lanwalk_directory.h).
// ---------------------------------------------------------------------------
#include "services/lanwalk_directory.h"

// ---------------------------------------------------------------------------
// Network half: browsing, connection probe, credential check
// (lanwalk_network.h).
// ---------------------------------------------------------------------------
#include "services/lanwalk_network.h"
