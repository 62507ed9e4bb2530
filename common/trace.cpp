// trace.cpp: the default module name of trace lines. Each program defines
// its own g_traceModule ("hubdesk.cgi", ...), which replaces this weak one;
// being constant-initialised, it is set before any static constructor traces.
#include "common/trace.h"

__attribute__((weak)) const char* g_traceModule = "console";
