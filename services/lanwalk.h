// lanwalk.h: the network-enumeration library of the deployment program.
#pragma once

// ---------------------------------------------------------------------------
// Network half: browsing, connection probe, credential check
// (lanwalk_network.cpp)
// ---------------------------------------------------------------------------
#include "services/lanwalk_network.h"
// ---------------------------------------------------------------------------
// End of the network half.
// ---------------------------------------------------------------------------
