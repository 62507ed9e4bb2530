// tracer.h: the trace log. One file per module under the console's logs/
// directory ("hubdesk.cgi.log", ...), one line per call, each line written
// with a single O_APPEND write so concurrent processes never interleave
// within a line. Levels: 1 error, 2 information, 4 warning, 8 detail; the
// mask comes from the configuration key trace_mask (default 1|2|4). A trace
// that cannot be written is dropped silently: tracing never fails a request.
//
// A line's message is at most 1,024 bytes; a longer one is cut (at a whole
// UTF-8 character) and ends in "...". A log that would grow past
// log_max_bytes (configuration; default 4 MiB) is rotated first: name.log
// becomes name.log.1, .1 becomes .2, .2 becomes .3, the oldest goes. Many
// processes may find the log full at once: one rotates, under a lock on the
// log directory, and every writer reopens the log when its name has come to
// mean another file.
#pragma once

#include <cstdarg>

namespace tracer {
inline constexpr int kError = 1;
inline constexpr int kInfo = 2;
inline constexpr int kWarning = 4;
inline constexpr int kDetail = 8;

// True when lines of `level` are written; callers test it before formatting.
bool Enabled(int level);
}  // namespace tracer

void WriteTrace(int level, const char* module, const char* function, const char* file, int line,
                const char* format, ...) __attribute__((format(printf, 6, 7)));
void WriteTraceV(int level, const char* module, const char* function, const char* file, int line,
                 const char* format, va_list args);
