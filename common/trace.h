// trace.h: the programs' trace calls. Each line carries the program's module
// name (set once by main), the function, the source file and the line.
// Formatting is skipped entirely when the level is masked off.
#pragma once

#include "services/tracer.h"

// "hubdesk.cgi", "fieldkit.cgi", ...: each program defines it (trace.cpp).
extern const char* g_traceModule;

#define TRACE(level, ...)                                                            \
  do {                                                                               \
    if (tracer::Enabled(level))                                                      \
      WriteTrace((level), g_traceModule, __func__, __FILE__, __LINE__, __VA_ARGS__); \
  } while (0)

#define TRACE_ERROR(...) TRACE(tracer::kError, __VA_ARGS__)
#define TRACE_INFO(...) TRACE(tracer::kInfo, __VA_ARGS__)
#define TRACE_WARN(...) TRACE(tracer::kWarning, __VA_ARGS__)
#define TRACE_DETAIL(...) TRACE(tracer::kDetail, __VA_ARGS__)
