// cgi_main.cpp: running the current request object.
#include "common/cgi_main.h"

#include <cstdio>

#include "common/cgi.h"
#include "common/trace.h"
#include "services/hostpaths.h"
#include "services/store/store.h"

namespace cgi {

int Main() {
  InitHostPaths();
  if (CCGI* request = CCGI::Current()) {
    try {
      request->Run();
    } catch (...) {
      // Last resort: a handler must not throw, but if one does the page
      // gets a failure answer instead of a truncated one.
      TRACE_ERROR("Unexpected exception while running '%.64s'.", request->CommandName().c_str());
      fputs("<Response>FALSE</Response>", stdout);
    }
  }
  fflush(stdout);
  store::LeaveOpenAtExit();
  return 0;
}

}  // namespace cgi
