// service_errors.cpp: texts of the service error numbers for trace lines.
#include "services/service_errors.h"

const char* ServiceErrorText(uint32_t error) {
  switch (error) {
    case service::kOk:
      return "no error";
    case service::kErrNoRecord:
      return "no such record";
    case service::kErrFailed:
      return "the operation failed";
    case service::kErrUnreachable:
      return "the database cannot be reached";
    case 4:
      return "agent server stopped, or name in use";
    case service::kErrNotEmpty:
      return "still in use";
    case service::kErrNothingToDo:
      return "nothing to do";
    default:
      return "unknown error";
  }
}
