// trace.cpp: the module name of the trace lines until a program sets its own.
#include "common/trace.h"

const char* g_traceModule = "console";
